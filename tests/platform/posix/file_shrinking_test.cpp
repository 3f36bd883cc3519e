// A file that shrinks while its view is open: reads past the new end give zeros, never SIGBUS.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/byte_view.h"
#include "platform/file_mapping.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

constexpr std::uint64_t kBlock = 16384;

TEST(FileShrinkingTest, TheViewKeepsItsSizeAndReadsZerosPastTheNewEnd) {
  const TempDir dir;
  std::string content(5 * kBlock, 'a');
  content[100] = 'h';
  content[3 * kBlock + 7] = 'x';
  content.back() = 'z';
  const std::string path = dir.Write("shrinking.exe", content);
  platform::File file;
  ASSERT_EQ(platform::OpenExistingForReading(WidePath(path), file), platform::ERROR_SUCCESS);
  std::optional<platform::FileMapping> mapping;
  ASSERT_EQ(platform::FileMapping::Map(file, mapping), platform::ERROR_SUCCESS);
  const platform::ByteView view = mapping->Bytes();

  // Nothing has been read yet, so every read below goes to the file as it now is.
  std::filesystem::resize_file(path, 2 * kBlock + 10);

  // The view still spans the size it was mapped with: its bounds do not move under a walk.
  EXPECT_EQ(view.Size(), content.size());
  EXPECT_TRUE(view.Contains(0, content.size()));
  EXPECT_EQ(view.U8(100), 'h');
  EXPECT_EQ(view.U8(2 * kBlock + 9), 'a');  // the last byte the file still holds
  EXPECT_EQ(view.U32(2 * kBlock + 8), 'a' | ('a' << 8));
  EXPECT_EQ(view.U8(3 * kBlock + 7), 0);
  EXPECT_EQ(view.U64(content.size() - 8), 0u);
  EXPECT_EQ(view.CString(3 * kBlock, 64), "");
  std::uint8_t tail[16];
  view.CopyOut(content.size() - 16, tail);
  for (const std::uint8_t byte : tail) EXPECT_EQ(byte, 0);

  // Gone entirely, the file leaves a view that still answers every read.
  std::filesystem::resize_file(path, 0);
  EXPECT_EQ(view.U8(4 * kBlock + 1), 0);
  EXPECT_EQ(view.Sub(4 * kBlock, 2 * kBlock).Size(), kBlock);
}

}  // namespace
}  // namespace tarvil::test
