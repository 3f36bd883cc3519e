// Opening by path and the whole-file view, on every system: the Windows error codes of failed
// opens, and reads up to and past the end of the file.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_mapping.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

struct OpenCase {
  const char* why;
  std::string path;
  platform::DWORD error;
};

TEST(FileMappingTest, OpensFailWithTheWindowsCodes) {
  const TempDir dir;
  dir.Write("file", std::string("x"));
  const OpenCase cases[] = {
      {"missing file", dir.File("missing.exe"), platform::ERROR_FILE_NOT_FOUND},
      {"missing directory", dir.File("nodir/app.exe"), platform::ERROR_PATH_NOT_FOUND},
      {"a file used as a directory", dir.File("file/app.exe"), platform::ERROR_PATH_NOT_FOUND},
      {"a directory", dir.Path(), platform::ERROR_ACCESS_DENIED},
  };
  for (const OpenCase& example : cases) {
    platform::File file;
    EXPECT_EQ(platform::OpenExistingForReading(WidePath(example.path), file), example.error)
        << example.why;
    EXPECT_FALSE(file.Valid()) << example.why;
  }
  platform::File file;
  EXPECT_EQ(platform::CreateAlways(WidePath(dir.File("nodir/x.txt")), file),
            platform::ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(platform::CreateAlways(WidePath(dir.Path()), file), platform::ERROR_ACCESS_DENIED);
}

TEST(FileMappingTest, AnEmptyFileCannotBeMapped) {
  const TempDir dir;
  platform::File file;
  ASSERT_EQ(platform::OpenExistingForReading(WidePath(dir.Write("empty", std::string())), file),
            platform::ERROR_SUCCESS);
  std::optional<platform::FileMapping> mapping;
  EXPECT_EQ(platform::FileMapping::Map(file, mapping), platform::ERROR_FILE_INVALID);
  EXPECT_FALSE(mapping.has_value());
}

TEST(FileMappingTest, TheViewReadsTheWholeFileAndZerosPastItsEnd) {
  const TempDir dir;
  std::string content(40000, 'a');  // spans several cache blocks
  content[16383] = 'b';
  content[16384] = 'c';
  content.back() = 'z';
  const std::string path = dir.Write("image", content);
  platform::File file;
  ASSERT_EQ(platform::OpenExistingForReading(WidePath(path), file), platform::ERROR_SUCCESS);
  std::optional<platform::FileMapping> mapping;
  ASSERT_EQ(platform::FileMapping::Map(file, mapping), platform::ERROR_SUCCESS);
  const platform::ByteView view = mapping->Bytes();
  EXPECT_EQ(view.Size(), content.size());
  EXPECT_EQ(view.U16(16383), 'b' | ('c' << 8));  // across a block boundary
  EXPECT_EQ(view.U8(39999), 'z');
  EXPECT_EQ(view.U32(39998), 'a' | ('z' << 8));
  EXPECT_EQ(view.Sub(39990, 100).Size(), 10u);
}

// The scan's mapping reads through the caller's own handle, over the size the caller gives: the
// size the open found, however the file has changed since.
TEST(FileMappingTest, AMappingOfAnOpenFileReadsThroughItsHandleOverTheSizeGiven) {
  const TempDir dir;
  const std::string content = std::string(20000, 'a') + "end";
  const std::string path = dir.Write("image", content);
  platform::File file;
  std::int64_t size = -1;
  ASSERT_EQ(platform::OpenExistingForReading(WidePath(path), file, size), platform::ERROR_SUCCESS);
  ASSERT_EQ(size, static_cast<std::int64_t>(content.size()));
  struct Case {
    const char* why;
    std::int64_t size;
    platform::DWORD error;
  };
  const Case cases[] = {
      {"the size opened", size, platform::ERROR_SUCCESS},
      {"a file that grew since", size - 3, platform::ERROR_SUCCESS},
      {"an empty file", 0, platform::ERROR_FILE_INVALID},
      {"no size", -1, platform::ERROR_FILE_INVALID},
  };
  for (const Case& example : cases) {
    std::optional<platform::FileMapping> mapping;
    ASSERT_EQ(platform::FileMapping::MapOpenFile(file, example.size, mapping), example.error)
        << example.why;
    if (example.error != platform::ERROR_SUCCESS) {
      EXPECT_FALSE(mapping.has_value()) << example.why;
      continue;
    }
    const platform::ByteView view = mapping->Bytes();
    EXPECT_EQ(view.Size(), static_cast<std::uint64_t>(example.size)) << example.why;
    EXPECT_EQ(view.U8(19999), 'a') << example.why;
    // Past the size given, zero, though the file holds more.
    EXPECT_EQ(view.U8(20000), example.size > 20000 ? 'e' : 0) << example.why;
  }
}

}  // namespace
}  // namespace tarvil::test
