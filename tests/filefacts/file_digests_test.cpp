// DigestFile: one pass over a real file gives the digests, entropies, checksum and Authenticode
// digests of its bytes taken whole, at every length around the reader's front and pieces, and the
// known vectors.
#include "filefacts/file_digests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "filefacts/md5_digest.h"
#include "filefacts/pe_checksum.h"
#include "filefacts/range_digests.h"
#include "platform/files.h"
#include "tests/support/digest_text.h"
#include "tests/support/temp_dir.h"

namespace tarvil {
namespace {

using test::TempDir;
using test::WidePath;

struct WholeDigests {
  std::string md5, sha1, sha256;
};

WholeDigests DigestsOfWhole(const std::vector<std::uint8_t>& bytes) {
  WholeDigests whole;
  Md5Digest md5;
  md5.Update(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  std::array<std::uint8_t, 16> md5_value{};
  md5.Final(md5_value);
  whole.md5 = test::DigestHex(md5_value);
  for (const platform::ShaAlgorithm algorithm :
       {platform::ShaAlgorithm::kSha1, platform::ShaAlgorithm::kSha256}) {
    platform::ShaDigest sha(algorithm);
    EXPECT_EQ(sha.Start(), platform::ERROR_SUCCESS);
    sha.Update(bytes);
    std::vector<std::uint8_t> value(platform::ShaDigestSize(algorithm));
    EXPECT_EQ(sha.Finish(value), platform::ERROR_SUCCESS);
    (algorithm == platform::ShaAlgorithm::kSha1 ? whole.sha1 : whole.sha256) =
        test::DigestHex(value);
  }
  return whole;
}

double DirectEntropy(std::span<const std::uint8_t> bytes) {
  std::vector<double> counts(256);
  for (const std::uint8_t byte : bytes) ++counts[byte];
  double entropy = 0.0;
  for (const double count : counts) {
    if (count == 0) continue;
    const double share = count / static_cast<double>(bytes.size());
    entropy -= share * std::log2(share);
  }
  return entropy;
}

// Runs the pass over the file; `look_first` takes the front before it, as the scan does.
FileDigests PassOver(const std::string& path, const FileDigestsSetup& setup, bool look_first,
                     std::size_t pieces = ReadAhead::kMostPieces) {
  platform::File file;
  EXPECT_EQ(platform::OpenExistingForReading(WidePath(path), file), platform::ERROR_SUCCESS);
  std::int64_t size = 0;
  EXPECT_EQ(platform::GetFileSizeEx(file, size), platform::ERROR_SUCCESS);
  ReadAhead reader(file, static_cast<std::uint64_t>(size), pieces);
  const std::span<const std::uint8_t> first =
      look_first ? reader.Acquire() : std::span<const std::uint8_t>();
  return DigestFile(reader, first, static_cast<std::uint64_t>(size), setup);
}

TEST(FileDigestsTest, EqualTheDigestsOfTheWholeAtEveryLength) {
  constexpr std::size_t kFront = ReadAhead::kFrontSize;
  constexpr std::size_t kPiece = ReadAhead::kPieceSize;
  TempDir dir;
  std::mt19937 random(9);
  for (const std::size_t length :
       {std::size_t{0}, std::size_t{1}, std::size_t{777}, kFront - 1, kFront, kFront + 1,
        kFront + kPiece, kFront + kPiece + 1, kFront + 5 * kPiece + 3, 13 * kPiece + 1001}) {
    std::vector<std::uint8_t> bytes(length);
    const auto values = static_cast<unsigned>(1 + random() % 256);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random() % values);
    const std::string path = dir.Write("data", bytes);
    // Sections: one over a piece boundary, one past the end, one over the whole, overlapping.
    const ByteRange ranges[] = {{kFront - 10, static_cast<std::uint32_t>(kPiece)},
                                {length + 10, 100},
                                {0, static_cast<std::uint32_t>(length)},
                                {length / 3, static_cast<std::uint32_t>(length / 2)}};
    FileDigestsSetup setup;
    setup.checksum_field = 0xD8;
    setup.ranges = ranges;
    // A table that crosses the front's end and a piece's.
    setup.authenticode = AuthenticodeLayout{.checksum_offset = 0xD8,
                                            .entry_offset = 0x128,
                                            .table_offset = static_cast<std::uint32_t>(kFront - 8),
                                            .table_size = static_cast<std::uint32_t>(kPiece + 16)};
    setup.authenticode_algorithms.Add(platform::DigestAlgorithm::kMd5);
    setup.authenticode_algorithms.Add(platform::DigestAlgorithm::kSha1);
    AuthenticodeDigest authenticode(*setup.authenticode, setup.authenticode_algorithms);
    authenticode.Consume(bytes);
    const AuthenticodeDigests authentihash = authenticode.Finish();
    // The same as digest ranges, on the pass's own lanes, and a repeat asking for less.
    std::vector<DigestRange> digest_ranges;
    for (const ByteRange& range : ranges)
      digest_ranges.push_back({range.offset, range.length, true, true});
    digest_ranges.push_back({0, length, false, false});
    setup.digest_ranges = digest_ranges;
    const WholeDigests whole = DigestsOfWhole(bytes);
    PeChecksum checksum(0xD8);
    checksum.Add(bytes);
    // The default ring holds fewer pieces than the hand-off's depth, the deep one more.
    for (const bool look_first : {false, true}) {
      const std::size_t pieces = look_first ? ReadAhead::kPieces : ReadAhead::kMostPieces;
      const FileDigests digests = PassOver(path, setup, look_first, pieces);
      SCOPED_TRACE(testing::Message() << "length " << length << " look_first " << look_first);
      EXPECT_EQ(digests.bytes_read, length);
      EXPECT_EQ(test::DigestHex(digests.md5), whole.md5);
      EXPECT_EQ(digests.sha_error, platform::ERROR_SUCCESS);
      EXPECT_EQ(test::DigestHex(digests.sha1), whole.sha1);
      EXPECT_EQ(test::DigestHex(digests.sha256), whole.sha256);
      EXPECT_NEAR(digests.entropy, DirectEntropy(bytes), 1e-9);
      EXPECT_EQ(digests.checksum, checksum.Value());
      for (const platform::DigestAlgorithm algorithm :
           {platform::DigestAlgorithm::kMd5, platform::DigestAlgorithm::kSha1,
            platform::DigestAlgorithm::kSha256}) {
        EXPECT_EQ(test::DigestHex(digests.authentihash.Of(algorithm)),
                  test::DigestHex(authentihash.Of(algorithm)));
        EXPECT_FALSE(digests.authentihash.Of(algorithm).empty());
      }
      EXPECT_TRUE(digests.authentihash.Of(platform::DigestAlgorithm::kSha512).empty());
      ASSERT_EQ(digests.range_entropy.size(), std::size(ranges));
      for (std::size_t i = 0; i < std::size(ranges); ++i) {
        const auto begin =
            static_cast<std::size_t>(std::min<std::uint64_t>(ranges[i].offset, length));
        const auto end = static_cast<std::size_t>(
            std::min<std::uint64_t>(ranges[i].offset + ranges[i].length, length));
        EXPECT_EQ(digests.range_entropy[i].counted, end - begin) << i;
        EXPECT_NEAR(digests.range_entropy[i].entropy,
                    DirectEntropy(std::span(bytes).subspan(begin, end - begin)), 1e-9)
            << i;
      }
      ASSERT_EQ(digests.range_digests.size(), digest_ranges.size());
      EXPECT_FALSE(digests.digest_ranges_truncated);
      EXPECT_FALSE(digests.range_digests_truncated);
      for (std::size_t i = 0; i < digest_ranges.size(); ++i) {
        const auto begin =
            static_cast<std::size_t>(std::min<std::uint64_t>(digest_ranges[i].offset, length));
        const auto end = static_cast<std::size_t>(
            std::min<std::uint64_t>(digest_ranges[i].offset + digest_ranges[i].length, length));
        const RangeDigest& range = digests.range_digests[i];
        const WholeDigests model = DigestsOfWhole(
            std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(end)));
        EXPECT_EQ(range.counted, end - begin) << i;
        EXPECT_EQ(range.md5.has_value(), digest_ranges[i].md5) << i;
        if (range.md5) {
          EXPECT_EQ(test::DigestHex(*range.md5), model.md5) << i;
        }
        ASSERT_TRUE(range.sha256) << i;
        EXPECT_EQ(test::DigestHex(*range.sha256), model.sha256) << i;
        EXPECT_EQ(range.entropy.has_value(), digest_ranges[i].entropy) << i;
      }
    }
  }
}

TEST(FileDigestsTest, GivesTheKnownVectors) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* md5;
    const char* sha1;
    const char* sha256;
    double entropy;
  };
  const Case cases[] = {
      {{},
       "d41d8cd98f00b204e9800998ecf8427e",
       "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       0.0},
      {{'a', 'b', 'c'},
       "900150983cd24fb0d6963f7d28e17f72",
       "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       std::log2(3.0)},
      {std::vector<std::uint8_t>(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21",
       "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0", 0.0},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const FileDigests digests = PassOver(dir.Write("vector", c.bytes), {}, false);
    EXPECT_EQ(test::DigestHex(digests.md5), c.md5);
    EXPECT_EQ(test::DigestHex(digests.sha1), c.sha1);
    EXPECT_EQ(test::DigestHex(digests.sha256), c.sha256);
    EXPECT_FALSE(digests.checksum.has_value());
    EXPECT_NEAR(digests.entropy, c.entropy, 1e-12);
  }
}

}  // namespace
}  // namespace tarvil
