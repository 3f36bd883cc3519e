// FileMapping::Prime: the front a caller has read serves the view, and nothing else does.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "platform/file_mapping.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

constexpr std::size_t kBlock = 16384;

std::vector<std::uint8_t> RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> bytes(size);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(generator());
  return bytes;
}

std::vector<std::uint8_t> ViewBytes(const platform::ByteView& view, std::size_t offset,
                                    std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  view.CopyOut(offset, bytes);
  return bytes;
}

struct Mapped {
  platform::File file;
  std::optional<platform::FileMapping> mapping;
};

Mapped MapFile(const std::string& path) {
  Mapped mapped;
  EXPECT_EQ(platform::OpenExistingForReading(WidePath(path), mapped.file), platform::ERROR_SUCCESS);
  EXPECT_EQ(platform::FileMapping::Map(mapped.file, mapped.mapping), platform::ERROR_SUCCESS);
  return mapped;
}

// Primed with any length of the file's front, random reads over the whole file give its bytes.
TEST(FileMappingPrimeTest, AViewPrimedWithAnyFrontReadsTheFile) {
  const TempDir dir;
  for (const std::size_t size : {std::size_t{100}, kBlock, 3 * kBlock + 7, 80 * kBlock + 1}) {
    const std::vector<std::uint8_t> content = RandomBytes(size, static_cast<std::uint32_t>(size));
    const std::string path = dir.Write("data", content);
    for (const std::size_t front :
         {std::size_t{0}, std::size_t{1}, kBlock - 1, kBlock, kBlock + 1, 4 * kBlock, size}) {
      SCOPED_TRACE(std::to_string(size) + " " + std::to_string(front));
      const Mapped mapped = MapFile(path);
      mapped.mapping->Prime(std::span(content).first(std::min(front, size)));
      const platform::ByteView view = mapped.mapping->Bytes();
      std::mt19937 generator(static_cast<std::uint32_t>(front));
      for (int i = 0; i < 300; ++i) {
        const std::size_t offset = generator() % size;
        const std::size_t length = std::min<std::size_t>(generator() % (2 * kBlock), size - offset);
        ASSERT_EQ(ViewBytes(view, offset, length),
                  std::vector<std::uint8_t>(
                      content.begin() + static_cast<std::ptrdiff_t>(offset),
                      content.begin() + static_cast<std::ptrdiff_t>(offset + length)));
      }
    }
  }
}

// The primed blocks serve the view and are not read again: primed with other bytes than the
// file holds, the view shows those in the whole blocks they fill, and the file's own bytes in a
// block that was only partly in hand.
TEST(FileMappingPrimeTest, ThePrimedBlocksServeTheViewAndOnlyWholeOnes) {
  const TempDir dir;
  const std::vector<std::uint8_t> content = RandomBytes(4 * kBlock, 1);
  const std::vector<std::uint8_t> primed = RandomBytes(kBlock + 100, 2);
  const Mapped mapped = MapFile(dir.Write("data", content));
  mapped.mapping->Prime(primed);
  const platform::ByteView view = mapped.mapping->Bytes();
  EXPECT_EQ(ViewBytes(view, 0, kBlock),
            std::vector<std::uint8_t>(primed.begin(), primed.begin() + kBlock));
  EXPECT_EQ(ViewBytes(view, kBlock, 100),
            std::vector<std::uint8_t>(content.begin() + kBlock, content.begin() + kBlock + 100));
}

// A short file is taken whole, its last block ending where the file ends.
TEST(FileMappingPrimeTest, AShortFileIsTakenWhole) {
  const TempDir dir;
  const std::vector<std::uint8_t> content = RandomBytes(kBlock + 10, 3);
  const std::vector<std::uint8_t> primed = RandomBytes(kBlock + 10, 4);
  const Mapped mapped = MapFile(dir.Write("data", content));
  mapped.mapping->Prime(primed);
  EXPECT_EQ(ViewBytes(mapped.mapping->Bytes(), 0, primed.size()), primed);
}

}  // namespace
}  // namespace tarvil::test
