// Opening by path on Linux: what only Linux has (FIFOs, devices, its name length limit) gives the
// Windows codes too.
#include "platform/files.h"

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

TEST(LinuxFilesTest, OpensFailWithTheWindowsCodes) {
  const TempDir dir;
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  const OpenCase cases[] = {
      {"a FIFO, which must not block", dir.File("fifo"), platform::ERROR_ACCESS_DENIED},
      {"a device", "/dev/zero", platform::ERROR_ACCESS_DENIED},
      {"a name too long", dir.File(std::string(300, 'n')), platform::ERROR_FILENAME_EXCED_RANGE},
  };
  for (const OpenCase& example : cases) {
    platform::File file;
    EXPECT_EQ(platform::OpenExistingForReading(WidePath(example.path), file), example.error)
        << example.why;
    EXPECT_FALSE(file.Valid()) << example.why;
  }
}

}  // namespace
}  // namespace tarvil::test
