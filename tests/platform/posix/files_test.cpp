// Opening by path on Linux: what only Linux has (FIFOs, devices, its name length limit) gives the
// Windows codes too.
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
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

// The generated file systems are still refused once a file on a disk's file system is taken
// without asking for its file system; every file taken reads blocking, with its size as opened.
TEST(LinuxFilesTest, AnOpenFileReadsBlockingWithItsSizeAndGeneratedFilesAreRefused) {
  const TempDir dir;
  const std::string path = dir.Write("image", std::string(5000, 'x'));
  platform::File file;
  std::int64_t size = -1;
  ASSERT_EQ(platform::OpenExistingForReading(WidePath(path), file, size), platform::ERROR_SUCCESS);
  EXPECT_EQ(size, 5000);
  const int flags = ::fcntl(static_cast<int>(file.Native()), F_GETFL);
  ASSERT_GE(flags, 0);
  EXPECT_EQ(flags & O_NONBLOCK, 0);
  EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
  for (const char* generated : {"/proc/self/pagemap", "/proc/self/status", "/sys/kernel/notes"}) {
    struct stat status {};
    if (::stat(generated, &status) != 0) continue;  // not on this system
    platform::File refused;
    EXPECT_EQ(platform::OpenExistingForReading(WidePath(generated), refused, size),
              platform::ERROR_ACCESS_DENIED)
        << generated;
    EXPECT_FALSE(refused.Valid()) << generated;
  }
}

}  // namespace
}  // namespace tarvil::test
