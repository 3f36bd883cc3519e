// RangeDigests against each range digested by itself, on random streams, ranges and pieces, and
// FindContentMagic on the starts it names.
#include "filefacts/range_digests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "filefacts/md5_digest.h"
#include "platform/sha_digests.h"

namespace tarvil {
namespace {

std::array<std::uint8_t, 16> ModelMd5(std::span<const std::uint8_t> bytes) {
  Md5Digest md5;
  md5.Update(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  std::array<std::uint8_t, 16> digest{};
  md5.Final(digest);
  return digest;
}

std::array<std::uint8_t, 32> ModelSha256(std::span<const std::uint8_t> bytes) {
  platform::ShaDigest sha(platform::ShaAlgorithm::kSha256);
  EXPECT_EQ(sha.Start(), platform::ERROR_SUCCESS);
  sha.Update(bytes);
  std::array<std::uint8_t, 32> digest{};
  EXPECT_EQ(sha.Finish(digest), platform::ERROR_SUCCESS);
  return digest;
}

// Entropy by the other form of the definition: log2(n) less the mean of log2(count).
double ModelEntropy(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return 0.0;
  std::vector<double> counts(256);
  for (const std::uint8_t byte : bytes) ++counts[byte];
  const auto total = static_cast<double>(bytes.size());
  double weighted = 0.0;
  for (const double count : counts) {
    if (count > 0) weighted += count * std::log2(count);
  }
  return std::max(0.0, std::log2(total) - weighted / total);
}

// Gives the stream to every consumer in pieces cut at `splits`, as the hand-off does.
void Stream(RangeDigests& digests, const std::vector<std::uint8_t>& bytes,
            const std::vector<std::size_t>& splits) {
  std::size_t begin = 0;
  const auto give = [&](std::span<const std::uint8_t> piece) {
    if (piece.empty()) return;
    for (PieceConsumer* const consumer : digests.Consumers()) consumer->Consume(piece);
  };
  for (const std::size_t end : splits) {
    give(std::span(bytes).subspan(begin, end - begin));
    begin = end;
  }
  give(std::span(bytes).subspan(begin));
  digests.Finish();
}

// Ranges that overlap, repeat (asking for other digests), nest, are empty, come in any order,
// reach past the end or begin past it; pieces of any size; caps on the bytes and on the ranges
// digested at once that leave ranges undigested.
TEST(RangeDigestsTest, EqualsEachRangeDigestedByItself) {
  std::mt19937 random(5);
  for (int round = 0; round < 400; ++round) {
    std::vector<std::uint8_t> bytes(random() % 3000);
    const auto values = static_cast<unsigned>(1 + random() % 256);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random() % values);
    // Some streams start their ranges with known kinds.
    if (bytes.size() > 40 && random() % 2 == 0) {
      const std::string start = random() % 2 == 0 ? "MZ" : "\x89PNG\r\n\x1a\n";
      const std::size_t at = random() % (bytes.size() - 20);
      std::copy(start.begin(), start.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    std::vector<DigestRange> ranges(random() % 14);
    for (DigestRange& range : ranges) {
      range.offset = random() % (bytes.size() + 100);
      range.length = random() % (bytes.size() + 100);
      range.md5 = random() % 2 == 0;
      range.entropy = random() % 2 == 0;
    }
    if (!ranges.empty() && random() % 2 == 0) {
      DigestRange repeat = ranges.front();
      repeat.md5 = !repeat.md5;
      ranges.push_back(repeat);
    }
    if (random() % 8 == 0) ranges.push_back({UINT64_MAX - 3, UINT64_MAX, true, true});
    std::vector<std::size_t> splits;
    for (std::size_t at = 0; at < bytes.size(); at += 1 + random() % 500) splits.push_back(at);
    const std::uint64_t cap = random() % 3 == 0 ? random() % (2 * bytes.size() + 1) : UINT64_MAX;
    const std::size_t most_at_once = random() % 3 == 0 ? 1 + random() % 4 : 1000;

    RangeDigests digests(ranges, bytes.size(), cap, most_at_once);
    Stream(digests, bytes, splits);
    ASSERT_EQ(digests.Results().size(), ranges.size());
    EXPECT_FALSE(digests.Truncated());

    // The model's cap: the distinct ranges' bytes in the order given, up to the first that does
    // not fit.
    const auto cut = [&](const DigestRange& range) {
      const std::uint64_t begin = std::min<std::uint64_t>(range.offset, bytes.size());
      const std::uint64_t end =
          range.length <= bytes.size() - begin ? begin + range.length : bytes.size();
      return std::pair(begin, end);
    };
    std::map<std::pair<std::uint64_t, std::uint64_t>, bool> digested;
    std::uint64_t spent = 0;
    bool over = false;
    for (const DigestRange& range : ranges) {
      const auto [begin, end] = cut(range);
      if (digested.contains({begin, end})) continue;
      over = over || spent + (end - begin) > cap;
      digested[{begin, end}] = !over;
      if (!over) spent += end - begin;
    }
    // Then at most `most_at_once` of them at any offset: by their starts (then ends), one that
    // starts where that many kept ones have not ended is dropped.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> kept;
    bool crowded = false;
    for (auto& [range, is_digested] : digested) {
      if (!is_digested) continue;
      std::size_t meeting = 0;
      for (const auto& other : kept) meeting += other.second > range.first ? 1 : 0;
      if (meeting >= most_at_once) {
        is_digested = false;
        crowded = true;
      } else {
        kept.push_back(range);
      }
    }
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      const auto key = cut(ranges[i]);
      const std::span<const std::uint8_t> range = std::span(bytes).subspan(
          static_cast<std::size_t>(key.first), static_cast<std::size_t>(key.second - key.first));
      const RangeDigest& result = digests.Results()[i];
      SCOPED_TRACE(testing::Message() << "round " << round << " range " << i);
      EXPECT_EQ(result.counted, range.size());
      EXPECT_EQ(result.magic, FindContentMagic(range));
      EXPECT_EQ(result.digested, digested[key]);
      if (!digested[key]) {
        EXPECT_FALSE(result.md5 || result.sha256 || result.entropy);
        continue;
      }
      EXPECT_EQ(result.md5.has_value(), ranges[i].md5);
      if (result.md5) {
        EXPECT_EQ(*result.md5, ModelMd5(range));
      }
      ASSERT_TRUE(result.sha256);
      EXPECT_EQ(*result.sha256, ModelSha256(range));
      EXPECT_EQ(result.entropy.has_value(), ranges[i].entropy);
      if (result.entropy) {
        EXPECT_NEAR(*result.entropy, ModelEntropy(range), 1e-9);
      }
    }
    EXPECT_EQ(digests.DigestsTruncated(), over || crowded);
  }
}

// The worst the cap is there for: every range from its own offset to the end of the stream.
// Identical ranges and those alike up to the end share a digest; the distinct ones stop at
// the cap, the rest keep their kind.
TEST(RangeDigestsTest, OverlappingRangesStopAtTheCap) {
  const std::vector<std::uint8_t> bytes(2 * RangeDigests::kMaxRanges + 1000, 0x5A);
  std::vector<DigestRange> ranges;
  for (std::uint64_t i = 0; i < RangeDigests::kMaxRanges + 10; ++i) {
    ranges.push_back({i % 2 == 0 ? 0 : i, bytes.size() + i, true, false});
  }
  RangeDigests digests(ranges, bytes.size(), 10 * bytes.size());
  Stream(digests, bytes, {1000, 2000, 3000});
  EXPECT_TRUE(digests.Truncated());
  EXPECT_TRUE(digests.DigestsTruncated());
  ASSERT_EQ(digests.Results().size(), RangeDigests::kMaxRanges);
  std::size_t digested = 0;
  for (std::size_t i = 0; i < digests.Results().size(); ++i) {
    const RangeDigest& result = digests.Results()[i];
    digested += result.digested ? 1 : 0;
    // The whole stream, asked for by every even range, comes first and is digested.
    if (i % 2 == 0) {
      EXPECT_TRUE(result.digested) << i;
    }
    EXPECT_EQ(result.counted, i % 2 == 0 ? bytes.size() : bytes.size() - i) << i;
  }
  // The whole stream, then the ranges from 1, 3, 5... while 10 times the stream lasts.
  EXPECT_EQ(digested, RangeDigests::kMaxRanges / 2 + 9);
}

TEST(RangeDigestsTest, NoRangesNoConsumers) {
  RangeDigests digests({}, 100);
  EXPECT_TRUE(digests.Consumers().empty());
  digests.Finish();
  EXPECT_TRUE(digests.Results().empty());
}

TEST(ContentMagicTest, NamesEachKindByItsFirstBytes) {
  struct Case {
    std::string start;
    ContentMagic magic;
  };
  const std::string bitmap_info = std::string("\x28\0\0\0\x10\0\0\0\x20\0\0\0\x01\0", 14);
  const Case cases[] = {
      {"MZ\x90", ContentMagic::kMzExecutable},
      {"\x89PNG\r\n\x1a\n", ContentMagic::kPng},
      {bitmap_info, ContentMagic::kBitmapInfo},
      {std::string("\x6c\0\0\0\x10\0\0\0\x20\0\0\0\x01\0", 14), ContentMagic::kBitmapInfo},
      {std::string("\x7c\0\0\0\x10\0\0\0\x20\0\0\0\x01\0", 14), ContentMagic::kBitmapInfo},
      // biPlanes other than 1, or a size no header has: no bitmap.
      {std::string("\x28\0\0\0\x10\0\0\0\x20\0\0\0\x02\0", 14), ContentMagic::kOther},
      {std::string("\x29\0\0\0\x10\0\0\0\x20\0\0\0\x01\0", 14), ContentMagic::kOther},
      {bitmap_info.substr(0, 13), ContentMagic::kOther},
      {std::string("\0\0\1\0\1\0", 6), ContentMagic::kIcon},
      {"GIF87a", ContentMagic::kGif},
      {"GIF89a", ContentMagic::kGif},
      {"GIF90a", ContentMagic::kOther},
      {"\xff\xd8\xff\xe0", ContentMagic::kJpeg},
      {"PK\x03\x04", ContentMagic::kZip},
      {"PK\x05\x06", ContentMagic::kZip},
      {"MSCF\0", ContentMagic::kCab},
      {"Rar!\x1a\x07\x01", ContentMagic::kRar},
      {"7z\xbc\xaf\x27\x1c", ContentMagic::kSevenZip},
      {"\x1f\x8b\x08", ContentMagic::kGzip},
      {"<?xml version", ContentMagic::kXml},
      {"\xef\xbb\xbf<?xml", ContentMagic::kXml},
      {"\xef\xbb\xbf<?xm", ContentMagic::kOther},
      {"\xff\xfe<\0", ContentMagic::kUtf16Text},
      {"M", ContentMagic::kOther},
      {"", ContentMagic::kOther},
  };
  for (const Case& test : cases) {
    const std::vector<std::uint8_t> bytes(test.start.begin(), test.start.end());
    EXPECT_EQ(FindContentMagic(bytes), test.magic) << testing::PrintToString(test.start);
  }
}

}  // namespace
}  // namespace tarvil
