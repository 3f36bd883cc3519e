// Reading the signatures of the certificate table before the pass, and holding their facts.
#include "scan/image_signatures.h"

#include <utility>

namespace tarvil {

namespace {

// WIN_CERT_TYPE_PKCS_SIGNED_DATA: bCertificate is a PKCS#7 SignedData.
constexpr platform::WORD kPkcsSignedData = 2;

// What a fact costs held, roughly: its texts and a fixed part.
std::uint64_t HeldBytes(const std::optional<std::string>& text) { return text ? text->size() : 0; }
std::uint64_t HeldBytes(const std::optional<std::u16string>& text) {
  return text ? 2 * text->size() : 0;
}

// The pass's name of a digest a signature names; none for one it does not take.
std::optional<platform::DigestAlgorithm> PassAlgorithm(DigestAlgorithm algorithm) {
  static_assert(static_cast<unsigned>(DigestAlgorithm::kMd5) ==
                    static_cast<unsigned>(platform::DigestAlgorithm::kMd5) &&
                static_cast<unsigned>(DigestAlgorithm::kSha1) ==
                    static_cast<unsigned>(platform::DigestAlgorithm::kSha1) &&
                static_cast<unsigned>(DigestAlgorithm::kSha256) ==
                    static_cast<unsigned>(platform::DigestAlgorithm::kSha256) &&
                static_cast<unsigned>(DigestAlgorithm::kSha384) ==
                    static_cast<unsigned>(platform::DigestAlgorithm::kSha384) &&
                static_cast<unsigned>(DigestAlgorithm::kSha512) ==
                    static_cast<unsigned>(platform::DigestAlgorithm::kSha512) &&
                static_cast<unsigned>(DigestAlgorithm::kOther) == platform::kDigestAlgorithmCount);
  if (algorithm >= DigestAlgorithm::kOther) return std::nullopt;
  return static_cast<platform::DigestAlgorithm>(algorithm);
}

}  // namespace

// Holds the certificate table's walk and reads each SignedData entry as the walk reaches it.
class ImageSignatures::Recorder final : public CertificateVisitor, public SignatureVisitor {
 public:
  Recorder(platform::ByteView file, ImageSignatures& held) : file_(file), held_(held) {}

  void OnCertificateTable(const CertificateTableFacts& facts) override {
    held_.walk_.emplace_back(facts);
  }
  bool OnCertificate(const CertificateEntry& entry) override {
    held_.walk_.emplace_back(entry);
    if (entry.header.wCertificateType != kPkcsSignedData) return true;
    held_.has_signed_data_ = true;
    // One too large to parse costs nothing and is not counted.
    if (entry.data_size > kSignatureBlobLimit) {
      entry_ = entry.index;
      ReadSignatures(file_.Sub(entry.data_offset, entry.data_size), *this);
      return true;
    }
    if (entries_read_ == kSignatureEntryLimit) {
      held_.entries_truncated_ = true;
      return true;
    }
    ++entries_read_;
    entry_ = entry.index;
    ReadSignatures(file_.Sub(entry.data_offset, entry.data_size), *this);
    return true;
  }
  void OnProblem(const CertificateProblem& problem) override { held_.walk_.emplace_back(problem); }

  void OnSignature(const SignatureFacts& signature) override {
    if (!Take(256 + signature.content_type.size() + signature.digest.size())) return;
    held_.signatures_.push_back({entry_, signature, {}, {}});
  }
  void OnSigner(const SignerFacts& signer) override {
    if (held_.signatures_.empty() || held_.signatures_.back().entry != entry_ ||
        held_.signatures_.back().facts.index != signer.signature) {
      return;  // its signature was not kept
    }
    if (!Take(256 + HeldBytes(signer.issuer) + HeldBytes(signer.serial) +
              HeldBytes(signer.program_name) + HeldBytes(signer.url))) {
      return;
    }
    held_.signatures_.back().signers.push_back(signer);
  }
  void OnCertificate(const CertificateFacts& certificate) override {
    if (held_.signatures_.empty() || held_.signatures_.back().entry != entry_ ||
        held_.signatures_.back().facts.index != certificate.signature) {
      return;
    }
    if (!Take(256 + HeldBytes(certificate.subject) + HeldBytes(certificate.issuer) +
              HeldBytes(certificate.serial))) {
      return;
    }
    held_.signatures_.back().certificates.push_back(certificate);
  }
  void OnProblem(const SignatureProblem& problem) override {
    if (!Take(64)) return;
    held_.problems_.push_back({entry_, problem});
  }

 private:
  // Whether a fact of `bytes` still fits in what is held; once one did not, none does.
  bool Take(std::uint64_t bytes) {
    if (held_.facts_truncated_ || held_bytes_ + bytes > kHeldSignatureBytes) {
      held_.facts_truncated_ = true;
      return false;
    }
    held_bytes_ += bytes;
    return true;
  }

  platform::ByteView file_;
  ImageSignatures& held_;
  std::uint64_t entry_ = 0;
  std::uint64_t entries_read_ = 0;
  std::uint64_t held_bytes_ = 0;
};

ImageSignatures ImageSignatures::Read(platform::ByteView file, const platform::PeHeaders& headers) {
  ImageSignatures held;
  Recorder recorder(file, held);
  ReadCertificateTable(file, headers, recorder);
  return held;
}

void ImageSignatures::ReplayCertificateTable(CertificateVisitor& visitor) const {
  for (const WalkEvent& event : walk_) {
    if (const auto* table = std::get_if<CertificateTableFacts>(&event)) {
      visitor.OnCertificateTable(*table);
    } else if (const auto* entry = std::get_if<CertificateEntry>(&event)) {
      if (!visitor.OnCertificate(*entry)) return;
    } else {
      visitor.OnProblem(std::get<CertificateProblem>(event));
    }
  }
}

AuthenticodeAlgorithms ImageSignatures::Algorithms() const {
  AuthenticodeAlgorithms algorithms;
  for (const HeldSignature& signature : signatures_) {
    if (!signature.facts.digest_algorithm) continue;
    if (const std::optional<platform::DigestAlgorithm> algorithm =
            PassAlgorithm(signature.facts.digest_algorithm->digest)) {
      algorithms.Add(*algorithm);
    }
  }
  return algorithms;
}

std::span<const std::uint8_t> ImageSignatures::ImageDigest(DigestAlgorithm algorithm) const {
  const std::optional<platform::DigestAlgorithm> pass = PassAlgorithm(algorithm);
  return pass ? image_digests_.Of(*pass) : std::span<const std::uint8_t>();
}

}  // namespace tarvil
