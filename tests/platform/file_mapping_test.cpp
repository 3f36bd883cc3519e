// FileMapping's block cache: every read gives the file's bytes, whatever mix of places a walk
// reads from and however the file's size relates to the cache.
#include "platform/file_mapping.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

constexpr std::size_t kBlock = 16384;
constexpr std::size_t kMiB = 1024 * 1024;

std::string RandomContent(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::string content(size, '\0');
  for (char& byte : content) byte = static_cast<char>(generator());
  return content;
}

// Streams that advance side by side, whole cache sizes apart, as an import walk reads its
// tables and names, and random reads across block ends, on files of one block up to several
// times the cache.
TEST(BlockCacheTest, InterleavedAndRandomReadsGiveTheFilesBytes) {
  const TempDir dir;
  for (const std::size_t size : {kBlock - 3, 3 * kBlock, 64 * kBlock + 1, 5 * kMiB + 77}) {
    const std::string content = RandomContent(size, static_cast<std::uint32_t>(size));
    const std::string path = dir.Write("image.exe", content);
    platform::File file;
    ASSERT_EQ(platform::OpenExistingForReading(WidePath(path), file), platform::ERROR_SUCCESS);
    std::optional<platform::FileMapping> mapping;
    ASSERT_EQ(platform::FileMapping::Map(file, mapping), platform::ERROR_SUCCESS);
    const platform::ByteView view = mapping->Bytes();

    const auto expect_bytes = [&](std::size_t offset, std::size_t length) {
      std::vector<std::uint8_t> got(length);
      view.CopyOut(offset, got);
      for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t want =
            offset + i < size ? static_cast<std::uint8_t>(content[offset + i]) : 0;
        if (got[i] != want) {
          ADD_FAILURE() << "size " << size << ": byte " << offset + i;
          return;
        }
      }
    };
    constexpr std::size_t kStreams = 6;
    for (std::size_t step = 0; step < 2 * kBlock; step += 997) {
      for (std::size_t stream = 0; stream < kStreams; ++stream) {
        expect_bytes((stream * kMiB + step) % size, 8);
      }
    }
    std::mt19937 generator(static_cast<std::uint32_t>(size));
    for (int i = 0; i < 2000; ++i) {
      const std::size_t offset = generator() % size;
      expect_bytes(offset, std::min<std::size_t>(size - offset, generator() % (3 * kBlock)));
    }
  }
}

}  // namespace
}  // namespace tarvil::test
