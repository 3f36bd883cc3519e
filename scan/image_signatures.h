// ImageSignatures: the certificate table's walk and its signatures' facts, read before the pass
// over the file (which needs to know the digests they name) and written after it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "filefacts/authenticode_digest.h"
#include "image/certificate_table.h"
#include "pe/pe_layout.h"
#include "platform/byte_view.h"
#include "signing/signature_reader.h"

namespace tarvil {

// One signature as read, with its signers and certificates, and the certificate table entry it
// was read from.
struct HeldSignature {
  std::uint64_t entry = 0;
  SignatureFacts facts;
  std::vector<SignerFacts> signers;
  std::vector<CertificateFacts> certificates;
};

// A problem of the signatures: `entry` is the certificate table entry.
struct HeldSignatureProblem {
  std::optional<std::uint64_t> entry;  // none for the part's own problems
  SignatureProblem problem;
};

// The PKCS#7 entries read (a signed image has one), and the bytes of facts held for all of them,
// which bound what one file's signatures cost before the object is written.
inline constexpr std::uint64_t kSignatureEntryLimit = 4;
inline constexpr std::uint64_t kHeldSignatureBytes = 2 * 1024 * 1024;

class ImageSignatures {
 public:
  ImageSignatures() = default;

  // Walks the certificate table once, holds what the walk gives, and reads the signatures of
  // its WIN_CERT_TYPE_PKCS_SIGNED_DATA entries.
  [[nodiscard]] static ImageSignatures Read(platform::ByteView file,
                                            const platform::PeHeaders& headers);

  // Hands the held walk of the certificate table to `visitor`, as the walk did.
  void ReplayCertificateTable(CertificateVisitor& visitor) const;

  // The algorithms the pass takes the image's Authenticode digest with: SHA-256, and each that
  // a signature names.
  [[nodiscard]] AuthenticodeAlgorithms Algorithms() const;
  // The image's Authenticode digests, as the pass computed them.
  void SetImageDigests(const AuthenticodeDigests& digests) { image_digests_ = digests; }
  // The image's digest by `algorithm`; empty when the pass did not compute it.
  [[nodiscard]] std::span<const std::uint8_t> ImageDigest(DigestAlgorithm algorithm) const;

  // Whether the table has an entry of any kind: the part is null without one.
  [[nodiscard]] bool HasSignedData() const { return has_signed_data_; }
  [[nodiscard]] const std::vector<HeldSignature>& Signatures() const { return signatures_; }
  [[nodiscard]] const std::vector<HeldSignatureProblem>& Problems() const { return problems_; }
  [[nodiscard]] bool EntriesTruncated() const { return entries_truncated_; }
  [[nodiscard]] bool FactsTruncated() const { return facts_truncated_; }

 private:
  class Recorder;

  using WalkEvent = std::variant<CertificateTableFacts, CertificateEntry, CertificateProblem>;
  std::vector<WalkEvent> walk_;
  bool has_signed_data_ = false;
  std::vector<HeldSignature> signatures_;
  std::vector<HeldSignatureProblem> problems_;
  bool entries_truncated_ = false;
  bool facts_truncated_ = false;
  AuthenticodeDigests image_digests_;
};

}  // namespace tarvil
