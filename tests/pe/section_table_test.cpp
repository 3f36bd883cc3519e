// SectionTable against reading each entry where it lies, on random tables cut anywhere.
#include "pe/section_table.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "pe/pe_records.h"
#include "tests/support/pe_image_builder.h"

namespace tarvil::test {
namespace {

using platform::IMAGE_SECTION_HEADER;

bool SameBytes(const IMAGE_SECTION_HEADER& a, const IMAGE_SECTION_HEADER& b) {
  return std::memcmp(&a, &b, sizeof(IMAGE_SECTION_HEADER)) == 0;
}

// Every entry the table declares reads as the file shows it at its place, zeros past the end and
// an entry cut by the end zero-filled behind it; only the entries that begin inside are held.
TEST(SectionTableTest, GivesEveryDeclaredEntryAsReadWhereItLies) {
  std::mt19937 random(20270104);
  std::uniform_int_distribution<int> byte(1, 255);
  for (int round = 0; round < 400; ++round) {
    Bytes bytes(std::uniform_int_distribution<std::size_t>(0, 900)(random));
    for (std::uint8_t& value : bytes) value = static_cast<std::uint8_t>(byte(random));
    const platform::ByteView file(bytes.data(), bytes.size());
    const std::uint64_t offset = std::uniform_int_distribution<std::uint64_t>(0, 1000)(random);
    const std::uint64_t declared =
        round % 50 == 0 ? 0xFFFF : std::uniform_int_distribution<std::uint64_t>(0, 30)(random);
    const platform::SectionTable table(file, offset, declared);
    SCOPED_TRACE(testing::Message()
                 << "size " << bytes.size() << " offset " << offset << " declared " << declared);
    EXPECT_EQ(table.DeclaredCount(), declared);
    std::size_t beginning_inside = 0;
    for (std::uint64_t index = 0; index < declared; ++index) {
      const std::uint64_t entry = offset + index * sizeof(IMAGE_SECTION_HEADER);
      if (entry < bytes.size()) ++beginning_inside;
      ASSERT_TRUE(SameBytes(table.Entry(index), file.Read<IMAGE_SECTION_HEADER>(entry)))
          << "entry " << index;
    }
    ASSERT_EQ(table.InFile().size(), beginning_inside);
    for (std::size_t index = 0; index < beginning_inside; ++index) {
      ASSERT_TRUE(SameBytes(table.InFile()[index], table.Entry(index)));
    }
  }
}

}  // namespace
}  // namespace tarvil::test
