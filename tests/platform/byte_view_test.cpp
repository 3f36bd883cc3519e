// ByteView: reads inside the view, zeros past its end, and clipping that cannot wrap.
#include "platform/byte_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace tarvil::test {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

class ByteViewTest : public testing::Test {
 protected:
  const std::vector<std::uint8_t> bytes_ = {0x4D, 0x5A, 0x90, 0x00, 'a', 'b', 0, 'c', 'd', 0xEE};
  const platform::ByteView view_{bytes_.data(), bytes_.size()};
};

TEST_F(ByteViewTest, ReadsLittleEndianAndZeroPastTheEnd) {
  EXPECT_EQ(view_.U16(0), 0x5A4D);
  EXPECT_EQ(view_.U32(0), 0x00905A4Du);
  EXPECT_EQ(view_.U16(9), 0x00EE);  // half inside
  EXPECT_EQ(view_.U32(10), 0u);
  EXPECT_EQ(view_.U64(kMax - 3), 0u);
  EXPECT_EQ(view_.U8(kMax), 0u);
}

TEST_F(ByteViewTest, ContainsCannotWrap) {
  EXPECT_TRUE(view_.Contains(0, 10));
  EXPECT_TRUE(view_.Contains(10, 0));
  EXPECT_FALSE(view_.Contains(9, 2));
  EXPECT_FALSE(view_.Contains(11, 0));
  EXPECT_FALSE(view_.Contains(2, kMax));
  EXPECT_FALSE(view_.Contains(kMax, 2));
}

TEST_F(ByteViewTest, SubViewsAreClippedAtTheEnd) {
  const platform::ByteView tail = view_.Sub(8, 100);
  EXPECT_EQ(tail.Size(), 2u);
  EXPECT_EQ(tail.U16(0), 0xEE64);
  EXPECT_EQ(tail.U8(2), 0u);  // the parent's bytes past the sub-view are not reachable
  EXPECT_EQ(view_.Sub(4, kMax).Size(), 6u);
  EXPECT_TRUE(view_.Sub(10, 1).Empty());
  EXPECT_TRUE(view_.Sub(kMax, kMax).Empty());
  EXPECT_EQ(view_.Sub(2, 3).Sub(1, 10).Size(), 2u);
}

TEST_F(ByteViewTest, CStringsStopAtTheTerminatorTheMaximumOrTheEnd) {
  EXPECT_EQ(view_.CString(4, 100), "ab");
  EXPECT_EQ(view_.CString(4, 1), "a");
  EXPECT_EQ(view_.CString(7, 100), "cd\xEE");  // no terminator before the end
  EXPECT_EQ(view_.CString(10, 100), "");
  EXPECT_EQ(view_.CString(kMax, kMax), "");
}

TEST_F(ByteViewTest, RecordsAreZeroFilledPastTheEnd) {
  struct Pair {
    std::uint32_t first;
    std::uint32_t second;
  };
  const Pair pair = view_.Read<Pair>(4);
  EXPECT_EQ(pair.first, 0x63006261u);
  EXPECT_EQ(pair.second, 0x0000EE64u);
}

}  // namespace
}  // namespace tarvil::test
