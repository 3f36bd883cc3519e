// RangeEntropy against a direct count of each range, on random streams, ranges and pieces.
#include "filefacts/range_entropy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace tarvil {
namespace {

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

void Stream(RangeEntropy& entropy, const std::vector<std::uint8_t>& bytes,
            const std::vector<std::size_t>& splits) {
  std::size_t begin = 0;
  for (const std::size_t end : splits) {
    entropy.Add(std::span(bytes).subspan(begin, end - begin));
    begin = end;
  }
  entropy.Add(std::span(bytes).subspan(begin));
  entropy.Finish();
}

// Ranges that overlap, repeat, nest, are empty, come in any order, reach past the end or begin
// past it; pieces of any size.
TEST(RangeEntropyTest, EqualsADirectCountOfEachRange) {
  std::mt19937 random(3);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint8_t> bytes(random() % 4000);
    // Few values in some streams, so that entropies other than about 8 are checked.
    const auto values = static_cast<unsigned>(1 + random() % 256);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random() % values);
    std::vector<ByteRange> ranges(random() % 12);
    for (ByteRange& range : ranges) {
      range.offset = random() % (bytes.size() + 100);
      range.length = static_cast<std::uint32_t>(random() % (bytes.size() + 100));
    }
    if (!ranges.empty() && random() % 2 == 0) ranges.push_back(ranges.front());
    if (random() % 8 == 0) ranges.push_back({UINT64_MAX - 3, 0xFFFFFFFF});
    std::vector<std::size_t> splits;
    for (std::size_t at = 0; at < bytes.size(); at += random() % 700) splits.push_back(at);

    RangeEntropy entropy(ranges);
    Stream(entropy, bytes, splits);
    ASSERT_EQ(entropy.Ranges().size(), ranges.size());
    EXPECT_FALSE(entropy.Truncated());
    EXPECT_NEAR(entropy.WholeEntropy(), ModelEntropy(bytes), 1e-9) << round;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      const std::uint64_t begin = std::min<std::uint64_t>(ranges[i].offset, bytes.size());
      const std::uint64_t end =
          std::min<std::uint64_t>(ranges[i].offset + std::uint64_t{ranges[i].length}, bytes.size());
      const std::uint64_t counted = ranges[i].offset >= bytes.size() ? 0 : end - begin;
      EXPECT_EQ(entropy.Ranges()[i].counted, counted) << round << " range " << i;
      EXPECT_NEAR(entropy.Ranges()[i].entropy,
                  ModelEntropy(std::span(bytes).subspan(static_cast<std::size_t>(begin),
                                                        static_cast<std::size_t>(counted))),
                  1e-9)
          << round << " range " << i;
    }
  }
}

TEST(RangeEntropyTest, KnownValues) {
  std::vector<std::uint8_t> bytes(512);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  bytes.insert(bytes.end(), 100, 0x41);
  const ByteRange ranges[] = {{0, 256}, {0, 16}, {512, 100}, {0, 0}, {5000, 10}};
  RangeEntropy entropy(ranges);
  Stream(entropy, bytes, {});
  EXPECT_DOUBLE_EQ(entropy.Ranges()[0].entropy, 8.0);
  EXPECT_DOUBLE_EQ(entropy.Ranges()[1].entropy, 4.0);
  EXPECT_DOUBLE_EQ(entropy.Ranges()[2].entropy, 0.0);
  EXPECT_EQ(entropy.Ranges()[2].counted, 100u);
  EXPECT_EQ(entropy.Ranges()[3].counted, 0u);
  EXPECT_EQ(entropy.Ranges()[4].counted, 0u);
  EXPECT_DOUBLE_EQ(entropy.Ranges()[4].entropy, 0.0);
}

// Past the cap, ranges have no result and the entropy says so; those taken are still right.
TEST(RangeEntropyTest, TakesAtMostTheCap) {
  const std::vector<std::uint8_t> bytes = {1, 2, 3, 4};
  std::vector<ByteRange> ranges(RangeEntropy::kMaxRanges + 1, ByteRange{0, 2});
  RangeEntropy entropy(ranges);
  Stream(entropy, bytes, {});
  EXPECT_TRUE(entropy.Truncated());
  ASSERT_EQ(entropy.Ranges().size(), RangeEntropy::kMaxRanges);
  EXPECT_DOUBLE_EQ(entropy.Ranges().back().entropy, 1.0);
}

}  // namespace
}  // namespace tarvil
