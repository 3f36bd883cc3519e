// ImageSignatures: the held walk of the certificate table replays what the walk gives, stopping
// where its visitor stops, on random tables; and the algorithms it asks the pass for.
#include "scan/image_signatures.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/certificate_table_builder.h"
#include "tests/support/pe_image_builder.h"
#include "tests/support/signature_blob_builder.h"

namespace tarvil::test {
namespace {

// Each call as a line, and a stop after `stop_after` entries.
class Transcript final : public CertificateVisitor {
 public:
  explicit Transcript(std::size_t stop_after) : stop_after_(stop_after) {}
  void OnCertificateTable(const CertificateTableFacts& facts) override {
    lines.push_back("table " + std::to_string(facts.offset) + " " + std::to_string(facts.size));
  }
  bool OnCertificate(const CertificateEntry& entry) override {
    lines.push_back("entry " + std::to_string(entry.index) + " " + std::to_string(entry.offset) +
                    " " + std::to_string(entry.header.dwLength) + " " +
                    std::to_string(entry.header.wCertificateType) + " " +
                    std::to_string(entry.data_size));
    return ++entries_ < stop_after_;
  }
  void OnProblem(const CertificateProblem& problem) override {
    lines.push_back("problem " + std::to_string(static_cast<int>(problem.kind)) + " " +
                    std::to_string(problem.index) + " " + std::to_string(problem.offset));
  }
  std::vector<std::string> lines;

 private:
  std::size_t stop_after_;
  std::size_t entries_ = 0;
};

TEST(ImageSignaturesTest, ReplaysTheCertificateTableAsTheWalkGivesIt) {
  std::mt19937_64 random(11);
  const Bytes blob = SignatureBlob({});
  for (int round = 0; round < 300; ++round) {
    std::vector<CertificateSpec> entries(random() % 6);
    for (CertificateSpec& entry : entries) {
      entry.type = static_cast<std::uint16_t>(random() % 3);
      entry.data = random() % 2 == 0 ? blob : Bytes(random() % 40, 0x30);
      if (random() % 4 == 0) entry.length = static_cast<std::uint32_t>(random() % 0x2000);
    }
    PeImageBuilder image = PeImageBuilder::Pe32Plus();
    image.AddSection({".text", 0x1000, 0x100, 0, 0, 0x60000020, Bytes(0x100, 0xC3)});
    const std::uint32_t table_size = static_cast<std::uint32_t>(CertificateTable(entries).size());
    AddCertificateTable(
        image, 0x600, entries,
        random() % 3 == 0 ? std::optional<std::uint32_t>(random() % 0x3000) : std::nullopt);
    Bytes bytes = image.Build();
    if (random() % 3 == 0) bytes.resize(0x600 + random() % (table_size + 1));
    const platform::ByteView file(bytes.data(), bytes.size());
    const std::optional<platform::ImageFrame> frame =
        platform::FindImageFrame(file, {platform::OptionalHeaderLayout::kPe32Plus});
    ASSERT_TRUE(frame);
    const ImageSignatures held = ImageSignatures::Read(file, frame->headers);
    const std::size_t stop_after = random() % 7 + 1;
    Transcript walked(stop_after);
    ReadCertificateTable(file, frame->headers, walked);
    Transcript replayed(stop_after);
    held.ReplayCertificateTable(replayed);
    ASSERT_EQ(replayed.lines, walked.lines) << "round " << round;
  }
}

TEST(ImageSignaturesTest, AsksThePassForEveryDigestItsSignaturesName) {
  const Bytes sha1 = SignatureBlob({.digest_oid = "1.3.14.3.2.26", .digest = Bytes(20, 1)});
  const Bytes other = SignatureBlob({.digest_oid = "1.2.3.4.5"});
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  image.AddSection({".text", 0x1000, 0x100, 0, 0, 0x60000020, Bytes(0x100, 0xC3)});
  AddCertificateTable(image, 0x600,
                      {{0x200, 2,
                        SignatureBlob({.digest_oid = "2.16.840.1.101.3.4.2.3",
                                       .digest = Bytes(64, 2),
                                       .nested = {sha1, other}})}});
  const Bytes bytes = image.Build();
  const platform::ByteView file(bytes.data(), bytes.size());
  const ImageSignatures held = ImageSignatures::Read(
      file, platform::FindImageFrame(file, {platform::OptionalHeaderLayout::kPe32Plus})->headers);
  ASSERT_EQ(held.Signatures().size(), 3u);
  const AuthenticodeAlgorithms algorithms = held.Algorithms();
  EXPECT_TRUE(algorithms.Has(platform::DigestAlgorithm::kSha256));
  EXPECT_TRUE(algorithms.Has(platform::DigestAlgorithm::kSha512));
  EXPECT_TRUE(algorithms.Has(platform::DigestAlgorithm::kSha1));
  EXPECT_FALSE(algorithms.Has(platform::DigestAlgorithm::kMd5));
  EXPECT_FALSE(algorithms.Has(platform::DigestAlgorithm::kSha384));
}

}  // namespace
}  // namespace tarvil::test
