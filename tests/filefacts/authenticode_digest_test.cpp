// AuthenticodeDigest: the digest of the kept bytes, whatever the layout and the pieces, against
// the digest of their concatenation; FindAuthenticodeLayout on the images the builder makes.
#include "filefacts/authenticode_digest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "filefacts/md5_digest.h"
#include "pe/pe_layout.h"
#include "pe/pe_records.h"
#include "platform/byte_view.h"
#include "platform/sha_digests.h"
#include "tests/support/digest_text.h"
#include "tests/support/pe_image_builder.h"

namespace tarvil::test {
namespace {

using platform::DigestAlgorithm;

constexpr DigestAlgorithm kAllAlgorithms[] = {DigestAlgorithm::kMd5, DigestAlgorithm::kSha1,
                                              DigestAlgorithm::kSha256, DigestAlgorithm::kSha384,
                                              DigestAlgorithm::kSha512};

std::string DigestOfWhole(DigestAlgorithm algorithm, const std::vector<std::uint8_t>& bytes) {
  if (algorithm == DigestAlgorithm::kMd5) {
    Md5Digest md5;
    md5.Update(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    std::array<std::uint8_t, 16> value{};
    md5.Final(value);
    return DigestHex(value);
  }
  const platform::ShaAlgorithm sha =
      algorithm == DigestAlgorithm::kSha1     ? platform::ShaAlgorithm::kSha1
      : algorithm == DigestAlgorithm::kSha256 ? platform::ShaAlgorithm::kSha256
      : algorithm == DigestAlgorithm::kSha384 ? platform::ShaAlgorithm::kSha384
                                              : platform::ShaAlgorithm::kSha512;
  platform::ShaDigest digest(sha);
  EXPECT_EQ(digest.Start(), platform::ERROR_SUCCESS);
  digest.Update(bytes);
  std::vector<std::uint8_t> value(platform::ShaDigestSize(sha));
  EXPECT_EQ(digest.Finish(value), platform::ERROR_SUCCESS);
  return DigestHex(value);
}

// The model: each byte kept unless an excluded range holds it, zeros to a multiple of 8 where
// there is no table within the file.
std::vector<std::uint8_t> KeptBytes(const std::vector<std::uint8_t>& file,
                                    const AuthenticodeLayout& layout) {
  const bool has_table = layout.entry_offset && layout.table_offset != 0 &&
                         layout.table_size != 0 && layout.table_offset < file.size();
  std::vector<std::uint8_t> kept;
  for (std::uint64_t offset = 0; offset < file.size(); ++offset) {
    const bool in_checksum =
        offset >= layout.checksum_offset && offset < layout.checksum_offset + 4;
    const bool in_entry =
        layout.entry_offset && offset >= *layout.entry_offset && offset < *layout.entry_offset + 8;
    const bool in_table = has_table && offset >= layout.table_offset &&
                          offset < std::uint64_t{layout.table_offset} + layout.table_size;
    if (!in_checksum && !in_entry && !in_table) {
      kept.push_back(file[static_cast<std::size_t>(offset)]);
    }
  }
  if (!has_table) kept.resize(kept.size() + (8 - file.size() % 8) % 8, 0);
  return kept;
}

AuthenticodeDigests DigestInPieces(const std::vector<std::uint8_t>& file,
                                   const AuthenticodeLayout& layout,
                                   AuthenticodeAlgorithms algorithms,
                                   const std::vector<std::size_t>& splits) {
  AuthenticodeDigest digest(layout, algorithms);
  std::size_t begin = 0;
  for (const std::size_t end : splits) {
    digest.Consume(std::span(file).subspan(begin, end - begin));
    begin = end;
  }
  digest.Consume(std::span(file).subspan(begin));
  return digest.Finish();
}

// Random layouts: ranges apart, overlapping, touching, in any order, at and past the end of the
// file, the table partly outside it, a zero offset or size, no entry; pieces of any size, empty
// ones and single bytes included.
TEST(AuthenticodeDigestTest, EqualsTheDigestOfTheKeptBytes) {
  std::mt19937 random(44);
  for (int round = 0; round < 400; ++round) {
    std::vector<std::uint8_t> file(random() % 700);
    for (std::uint8_t& byte : file) byte = static_cast<std::uint8_t>(random());
    const auto anywhere = [&] { return static_cast<std::uint32_t>(random() % (file.size() + 40)); };
    AuthenticodeLayout layout;
    layout.checksum_offset = anywhere();
    if (random() % 5 != 0) layout.entry_offset = anywhere();
    layout.table_offset = random() % 6 == 0 ? 0 : anywhere();
    layout.table_size = random() % 6 == 0 ? 0 : static_cast<std::uint32_t>(random() % 300);
    if (random() % 10 == 0) layout.table_size = 0xFFFFFFFF;
    std::vector<std::size_t> splits;
    for (std::size_t at = 0; at < file.size(); at += random() % 90) splits.push_back(at);
    AuthenticodeAlgorithms algorithms;
    for (const DigestAlgorithm algorithm : kAllAlgorithms) {
      if (random() % 2 == 0) algorithms.Add(algorithm);
    }
    const AuthenticodeDigests digests = DigestInPieces(file, layout, algorithms, splits);
    const std::vector<std::uint8_t> kept = KeptBytes(file, layout);
    for (const DigestAlgorithm algorithm : kAllAlgorithms) {
      SCOPED_TRACE(testing::Message()
                   << "round " << round << " algorithm " << static_cast<unsigned>(algorithm));
      if (!algorithms.Has(algorithm)) {
        EXPECT_TRUE(digests.Of(algorithm).empty());
        continue;
      }
      EXPECT_EQ(DigestHex(digests.Of(algorithm)), DigestOfWhole(algorithm, kept));
    }
  }
}

TEST(AuthenticodeDigestTest, TakesSha256AlwaysAndOthersOnRequest) {
  AuthenticodeAlgorithms algorithms;
  EXPECT_TRUE(algorithms.Has(DigestAlgorithm::kSha256));
  EXPECT_FALSE(algorithms.Has(DigestAlgorithm::kSha1));
  algorithms.Add(DigestAlgorithm::kSha1);
  EXPECT_TRUE(algorithms.Has(DigestAlgorithm::kSha1));
  EXPECT_FALSE(algorithms.Has(DigestAlgorithm::kMd5));
  EXPECT_FALSE(algorithms.Has(DigestAlgorithm::kSha512));
}

// The CheckSum and the entry in both layouts; an entry the optional header does not declare, or
// that the file ends within, is none; a file that is no image has no layout.
TEST(AuthenticodeDigestTest, FindsTheLayoutOfTheImage) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint64_t checksum_offset;
    std::optional<std::uint64_t> entry_offset;
  };
  const std::uint64_t kOptional = 0x80 + 24;
  const Case cases[] = {
      {"pe32", PeImageBuilder::Pe32().DataDirectory(4, 0x400, 0x20).Build(), kOptional + 64,
       kOptional + 96 + 32},
      {"pe32+", PeImageBuilder::Pe32Plus().DataDirectory(4, 0x400, 0x20).Build(), kOptional + 64,
       kOptional + 112 + 32},
      {"four entries",
       PeImageBuilder::Pe32Plus()
           .DataDirectory(4, 0x400, 0x20)
           .Optional(OptionalField::kNumberOfRvaAndSizes, 4)
           .Build(),
       kOptional + 64, std::nullopt},
      {"cut in the entry",
       PeImageBuilder::Pe32().DataDirectory(4, 0x400, 0x20).TruncateAt(kOptional + 96 + 36).Build(),
       kOptional + 64, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::ByteView view(c.bytes.data(), c.bytes.size());
    const std::optional<AuthenticodeLayout> layout =
        FindAuthenticodeLayout(view, platform::FindImageFrame(view));
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->checksum_offset, c.checksum_offset);
    EXPECT_EQ(layout->entry_offset, c.entry_offset);
    if (c.entry_offset) {
      EXPECT_EQ(layout->table_offset, 0x400u);
      EXPECT_EQ(layout->table_size, 0x20u);
    }
  }
  const std::vector<std::uint8_t> text(4096, 'a');
  const platform::ByteView view(text.data(), text.size());
  EXPECT_FALSE(FindAuthenticodeLayout(view, platform::FindImageFrame(view)));
}

}  // namespace
}  // namespace tarvil::test
