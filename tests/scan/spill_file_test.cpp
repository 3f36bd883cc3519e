// SpillFile against a brute-force model: streams appended to and given back in random order,
// with blocks of odd sizes and bounds of a few blocks.
#include "scan/spill_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tarvil::test {
namespace {

std::string ReadAll(SpillFile& spill, const SpillFile::Stream& stream) {
  std::string bytes;
  EXPECT_EQ(spill.ReadBack(stream,
                           [&](std::string_view piece) {
                             EXPECT_LE(piece.size(), SpillFile::kPieceSize);
                             bytes.append(piece);
                           }),
            platform::ERROR_SUCCESS);
  return bytes;
}

// The model: each stream's bytes, and the blocks they take. The file is full exactly when every
// block the bound allows is in a stream; it grows only then, so it never passes the most that
// was ever held at once.
TEST(SpillFileTest, KeepsWhatTheModelKeepsAndReusesEveryBlockGivenBack) {
  struct Case {
    SpillLimits limits;
    std::size_t largest;  // one append
  };
  const Case cases[] = {
      {{.block = 16, .most = 16 * 8}, 40},
      {{.block = 7, .most = 7 * 5 + 3}, 30},  // a bound that is no whole number of blocks
      {{.block = 1, .most = 50}, 10},
      {{.block = 64, .most = 64}, 200},  // one block
      {{.block = 16, .most = 0}, 20},    // nothing fits
      // Blocks larger than a piece read back, and pieces that end inside a block.
      {{.block = 100000, .most = 300000}, 250000},
      {{.block = 24000, .most = 24000 * 40}, 90000},
  };
  std::mt19937 random(4242);
  for (const Case& c : cases) {
    SpillFile spill(c.limits);
    const std::uint64_t capacity = c.limits.most / c.limits.block;
    std::vector<SpillFile::Stream> streams(6);
    std::vector<std::string> model(streams.size());
    std::uint64_t most_held = 0;
    std::uint64_t counter = 0;
    for (int step = 0; step < 3000; ++step) {
      const std::size_t pick = random() % streams.size();
      SpillFile::Stream& stream = streams[pick];
      if (random() % 4 == 0) {
        EXPECT_EQ(ReadAll(spill, stream), model[pick]);
        spill.Release(stream);
        model[pick].clear();
      } else {
        std::string bytes;
        const std::size_t size = 1 + random() % c.largest;
        while (bytes.size() < size) bytes += std::to_string(counter++) + ",";
        bytes.resize(size);
        std::size_t written = 0;
        ASSERT_EQ(spill.Append(stream, bytes, written), platform::ERROR_SUCCESS);
        model[pick].append(bytes, 0, written);
        // A short write only when every block is held.
        if (written < size) {
          EXPECT_EQ(spill.BytesHeld(), capacity * c.limits.block);
        }
        EXPECT_EQ(spill.HasRoom(), spill.BytesHeld() < capacity * c.limits.block);
      }
      std::uint64_t blocks = 0;
      for (std::size_t n = 0; n < streams.size(); ++n) {
        EXPECT_EQ(streams[n].length, model[n].size());
        blocks += (model[n].size() + c.limits.block - 1) / c.limits.block;
      }
      ASSERT_EQ(spill.BytesHeld(), blocks * c.limits.block) << "block " << c.limits.block;
      most_held = std::max(most_held, blocks * c.limits.block);
      ASSERT_EQ(spill.BytesMade(), most_held) << "block " << c.limits.block << ", step " << step;
      ASSERT_LE(spill.FileSize(), c.limits.most);
    }
    for (std::size_t n = 0; n < streams.size(); ++n) {
      EXPECT_EQ(ReadAll(spill, streams[n]), model[n]);
      spill.Release(streams[n]);
    }
    EXPECT_EQ(spill.BytesHeld(), 0u);
  }
}

}  // namespace
}  // namespace tarvil::test
