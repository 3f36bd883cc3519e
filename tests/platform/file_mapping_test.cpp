// Opening by path and the whole-file view: the error codes and reads at the end of the file.
#include "platform/file_mapping.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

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
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  const OpenCase cases[] = {
      {"missing file", dir.File("missing.exe"), platform::ERROR_FILE_NOT_FOUND},
      {"missing directory", dir.File("nodir/app.exe"), platform::ERROR_PATH_NOT_FOUND},
      {"a file used as a directory", dir.File("file/app.exe"), platform::ERROR_PATH_NOT_FOUND},
      {"a directory", dir.Path(), platform::ERROR_ACCESS_DENIED},
      {"a FIFO, which must not block", dir.File("fifo"), platform::ERROR_ACCESS_DENIED},
      {"a device", "/dev/zero", platform::ERROR_ACCESS_DENIED},
      {"a name too long", dir.File(std::string(300, 'n')), platform::ERROR_FILENAME_EXCED_RANGE},
  };
  for (const OpenCase& example : cases) {
    const platform::FileOpenResult opened =
        platform::OpenExistingForReading(WidePath(example.path));
    EXPECT_FALSE(opened.file.Valid()) << example.why;
    EXPECT_EQ(opened.error, example.error) << example.why;
  }
  EXPECT_EQ(platform::CreateAlways(WidePath(dir.File("nodir/x.txt"))).error,
            platform::ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(platform::CreateAlways(WidePath(dir.Path())).error, platform::ERROR_ACCESS_DENIED);
}

TEST(FileMappingTest, AnEmptyFileCannotBeMapped) {
  const TempDir dir;
  const platform::FileOpenResult opened =
      platform::OpenExistingForReading(WidePath(dir.Write("empty", std::string())));
  ASSERT_TRUE(opened.file.Valid());
  platform::DWORD error = 0;
  EXPECT_FALSE(platform::FileMapping::Map(opened.file, error).has_value());
  EXPECT_EQ(error, platform::ERROR_FILE_INVALID);
}

TEST(FileMappingTest, TheViewReadsTheWholeFileAndZerosPastItsEnd) {
  const TempDir dir;
  std::string content(40000, 'a');  // spans several cache blocks
  content[16383] = 'b';
  content[16384] = 'c';
  content.back() = 'z';
  const std::string path = dir.Write("image", content);
  const platform::FileOpenResult opened = platform::OpenExistingForReading(WidePath(path));
  ASSERT_TRUE(opened.file.Valid());
  platform::DWORD error = 0;
  const std::optional<platform::FileMapping> mapping =
      platform::FileMapping::Map(opened.file, error);
  ASSERT_TRUE(mapping.has_value());
  const platform::ByteView view = mapping->Bytes();
  EXPECT_EQ(view.Size(), content.size());
  EXPECT_EQ(view.U16(16383), 'b' | ('c' << 8));  // across a block boundary
  EXPECT_EQ(view.U8(39999), 'z');
  EXPECT_EQ(view.U32(39998), 'a' | ('z' << 8));
  EXPECT_EQ(view.Sub(39990, 100).Size(), 10u);
}

}  // namespace
}  // namespace tarvil::test
