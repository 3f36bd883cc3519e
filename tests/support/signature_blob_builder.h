// PKCS#7 SignedData blobs in DER, as an Authenticode entry of the certificate table holds them:
// small well-formed ones, and the hostile shapes a reader must survive.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "tests/support/pe_image_builder.h"

namespace tarvil::test {

// One DER element with a definite length, and the common ones.
Bytes Der(std::uint8_t tag, const Bytes& contents);
Bytes DerSequence(std::initializer_list<Bytes> members);
Bytes DerOid(std::string_view dotted);
Bytes DerInteger(std::uint64_t value);

// A certificate libcrypto reads, as small as one can be: empty names (or names of one common
// name of the UTF-8 bytes `name`), a key of an algorithm it does not know, no extensions;
// `serial` tells them apart.
Bytes MinimalCertificate(std::uint64_t serial, const Bytes& name = {});

struct SignatureBlobSpec {
  std::string_view digest_oid = "2.16.840.1.101.3.4.2.1";  // SHA-256
  Bytes digest = Bytes(32, 0xAB);
  std::uint64_t certificates = 1;  // MinimalCertificate(1), (2), ...
  // Signer 0 names certificate 1 (whose key no check can use); the others serials no
  // certificate has.
  std::uint64_t signers = 1;
  // ContentInfos that signer 0's unsigned attribute 1.3.6.1.4.1.311.2.4.1 holds.
  std::vector<Bytes> nested{};
  // The common name of every certificate's subject and issuer and of the signers' issuer.
  Bytes name{};
  // A PKCS#9 counter-signature on signer 0 with this UTCTime as its signing time ("" for one
  // without a signing time).
  std::optional<std::string_view> counter_signature_time{};
  // An SpcIndirectDataContent without its DigestInfo.
  bool without_digest_info = false;
};

// A ContentInfo of SignedData over SpcIndirectDataContent.
Bytes SignatureBlob(const SignatureBlobSpec& spec);

// `depth` + 1 signatures, each nesting the next.
Bytes NestedSignatureChain(unsigned depth);

// `levels` SEQUENCEs, each holding the next: DER nested without end.
Bytes NestedSequences(unsigned levels);

}  // namespace tarvil::test
