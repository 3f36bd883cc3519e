// ReadSignatures: the facts of one PKCS#7 SignedData entry of the certificate table (an
// Authenticode signature and the signatures nested in it), read with libcrypto.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/byte_view.h"

namespace tarvil {

// A real signature takes tens of KiB (a Windows system file's, with its nested SHA-1 signature
// and both time stamps, about 25 KiB; one with cross-certificates under 100 KiB). A larger entry
// is not parsed: libcrypto builds every certificate of the blob before the first can be looked
// at, some kilobytes each, and a blob of minimal certificates would cost hundreds of megabytes.
inline constexpr std::uint64_t kSignatureBlobLimit = 256 * 1024;
// Signatures nested in a signature's unsigned attributes are followed this deep (0 is the
// entry's own), and at most this many signatures, nested included, are read per entry.
inline constexpr unsigned kSignatureDepthLimit = 4;
inline constexpr std::uint64_t kSignatureLimit = 16;
// The signers and certificates of one signature that are read; the rest are counted.
inline constexpr std::uint64_t kSignerLimit = 8;
inline constexpr std::uint64_t kSignatureCertificateLimit = 32;
// A name, serial number, program name or URL longer than this (in bytes of its text) is left
// out, with a problem: real ones take a few hundred.
inline constexpr std::size_t kSignatureTextLimit = 4096;

// The digest algorithms a signature may name, by their OID.
enum class DigestAlgorithm {
  kMd5,
  kSha1,
  kSha256,
  kSha384,
  kSha512,
  kOther,  // any other OID, or none
  kCount,  // not a value: how many there are, which the scan's names cover
};

struct AlgorithmFacts {
  std::string oid;  // dotted
  DigestAlgorithm digest = DigestAlgorithm::kOther;
};

struct SignatureFacts {
  std::uint64_t index = 0;              // in the entry, the outer signature first, then depth first
  std::optional<std::uint64_t> parent;  // the signature it is nested in
  unsigned depth = 0;
  std::string content_type;    // the OID of the signed content
  bool indirect_data = false;  // SPC_INDIRECT_DATA: an image digest
  // The image digest the content names, when it is SPC_INDIRECT_DATA and could be read.
  std::optional<AlgorithmFacts> digest_algorithm;
  std::vector<std::uint8_t> digest;     // at most 64 bytes
  std::uint64_t signer_count = 0;       // in the blob; at most kSignerLimit are visited
  std::uint64_t certificate_count = 0;  // in the blob; at most kSignatureCertificateLimit
};

enum class TimeStampKind {
  kCounterSignature,  // a PKCS#9 counter-signature's signing time
  kRfc3161,           // an RFC 3161 time-stamp token's time
  kCount,
};

struct TimeStampFacts {
  TimeStampKind kind = TimeStampKind::kCounterSignature;
  std::string time;  // ISO 8601 UTC, "2026-01-04T12:00:00Z"
};

// Whether a signer's signature verifies with the key of its certificate (found in the blob by
// issuer and serial number) over its authenticated attributes, or over the content without them.
enum class SignatureCheck {
  kVerified,
  kFailed,
  kNoCertificate,      // the blob holds no certificate of that issuer and serial number
  kUnsupportedKey,     // neither an RSA nor an EC key
  kUnsupportedDigest,  // a digest algorithm libcrypto does not offer
  kCount,
};

struct SignerFacts {
  std::uint64_t signature = 0;  // the signature's index
  std::uint64_t index = 0;
  std::optional<std::string> issuer;  // RFC 4514
  std::optional<std::string> serial;  // lower-case hex
  AlgorithmFacts digest_algorithm;
  std::string signature_algorithm;  // dotted OID
  std::optional<TimeStampFacts> time_stamp;
  std::optional<std::u16string> program_name;  // SpcSpOpusInfo
  std::optional<std::u16string> url;
  // The index of the signer's certificate among the signature's, when it is within those read.
  std::optional<std::uint64_t> certificate;
  SignatureCheck check = SignatureCheck::kNoCertificate;
  // Whether the messageDigest attribute equals the content's digest: none without attributes.
  std::optional<bool> message_digest_matches;
};

struct CertificateFacts {
  std::uint64_t signature = 0;
  std::uint64_t index = 0;
  std::optional<std::string> subject;  // RFC 4514
  std::optional<std::string> issuer;
  std::optional<std::string> serial;      // lower-case hex
  std::optional<std::string> not_before;  // ISO 8601 UTC
  std::optional<std::string> not_after;
  std::array<std::uint8_t, 20> sha1{};  // the thumbprints, of the certificate's DER
  std::array<std::uint8_t, 32> sha256{};
  bool is_ca = false;  // basicConstraints says cA
};

enum class SignatureProblemKind {
  kBlobTooLarge,           // the entry is larger than kSignatureBlobLimit: not parsed
  kNotPkcs7,               // libcrypto cannot read the bytes as a PKCS#7 ContentInfo
  kNotSignedData,          // a ContentInfo of another type
  kContentUnreadable,      // an SPC_INDIRECT_DATA content that is no SpcIndirectDataContent
  kDigestTooLong,          // an image digest longer than 64 bytes
  kNestingTooDeep,         // nested signatures below kSignatureDepthLimit
  kSignaturesPastLimit,    // more signatures than kSignatureLimit
  kSignersTruncated,       // more signers than kSignerLimit
  kCertificatesTruncated,  // more certificates than kSignatureCertificateLimit
  kTextTooLong,            // a name, serial, program name or URL past kSignatureTextLimit
  kTimeUnreadable,         // a time stamp or validity time that cannot be read
  kCount,
};

struct SignatureProblem {
  SignatureProblemKind kind;
  std::optional<std::uint64_t> signature;  // none for the entry's own problems
};

// Receives an entry's signatures: each signature, its signers and certificates, then the
// signatures nested in it, depth first; a problem where it arises.
class SignatureVisitor {
 public:
  virtual void OnSignature(const SignatureFacts& signature) = 0;
  virtual void OnSigner(const SignerFacts& signer) = 0;
  virtual void OnCertificate(const CertificateFacts& certificate) = 0;
  virtual void OnProblem(const SignatureProblem& problem) = 0;

 protected:
  ~SignatureVisitor() = default;
};

// Reads the DER of a PKCS#7 ContentInfo of at most kSignatureBlobLimit bytes. Makes no trust
// decision: no certificate is checked against any root, time or revocation.
void ReadSignatureBytes(std::span<const std::uint8_t> der, SignatureVisitor& visitor);

// Reads the bCertificate bytes of a WIN_CERT_TYPE_PKCS_SIGNED_DATA entry, copied out of the view
// when they are within kSignatureBlobLimit. Inline, so that the library of libcrypto's readers
// needs none of the view's code at its link.
inline void ReadSignatures(platform::ByteView entry, SignatureVisitor& visitor) {
  if (entry.Size() > kSignatureBlobLimit) {
    visitor.OnProblem({SignatureProblemKind::kBlobTooLarge, std::nullopt});
    return;
  }
  std::vector<std::uint8_t> der(static_cast<std::size_t>(entry.Size()));
  entry.CopyOut(0, der);
  ReadSignatureBytes(der, visitor);
}

}  // namespace tarvil
