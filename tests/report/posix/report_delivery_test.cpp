// Delivery on Linux: a planted symbolic link is replaced, not written through, and a full device
// is a failure with its code.
#include "report/report_delivery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/report_files.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

const std::u16string kReport = u"a %s %d \u00e9 \U0001F600\n\xDCE9 end";

// The name is replaced, whatever it was; the old file stays whole until the new one is.
TEST(ReportDeliveryTest, ReplacesAFileOrAPlantedLinkWithoutWritingThroughIt) {
  const TempDir dir;
  const std::string target = dir.Write("elsewhere.txt", std::string("keep me"));
  ASSERT_EQ(::symlink(target.c_str(), dir.File("app.exe.txt").c_str()), 0);
  const std::string old_report = dir.Write("lib.dll.txt", std::string(1000, 'x'));

  FileDelivery through_link(WidePath(dir.File("app.exe.txt")), false);
  through_link.Write(u"new");
  FileDelivery over_file(WidePath(old_report), false);
  over_file.Write(u"short");
  EXPECT_EQ(ReadFileBytes(old_report).size(), 1000u);  // nothing reaches the name before Finish
  ASSERT_EQ(through_link.Finish(), platform::ERROR_SUCCESS);
  ASSERT_EQ(over_file.Finish(), platform::ERROR_SUCCESS);

  EXPECT_EQ(ReadFileBytes(target), std::vector<std::uint8_t>({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
  struct stat status {};
  ASSERT_EQ(::lstat(dir.File("app.exe.txt").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(ReadFileBytes(dir.File("app.exe.txt")), Utf16LeBytes(u"new"));
  EXPECT_EQ(ReadFileBytes(old_report), Utf16LeBytes(u"short"));
}

TEST(ReportDeliveryTest, AFullDiskIsAFailureWithItsCode) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  testing::internal::CaptureStdout();  // keeps gtest's own descriptor out of the way
  const int saved = ::dup(1);
  ASSERT_GE(saved, 0);
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  ASSERT_GE(::dup2(full, 1), 0);
  platform::DWORD error = 0;
  {
    ConsoleDelivery console;
    console.Write(kReport);
    error = console.Finish();
  }
  ::dup2(saved, 1);
  ::close(saved);
  ::close(full);
  (void)testing::internal::GetCapturedStdout();
  EXPECT_EQ(error, platform::ERROR_DISK_FULL);
}

// A name longer than the file system allows fails with the Windows code of the case.
TEST(ReportDeliveryTest, ANameTooLongGivesItsCodeAndLeavesNothing) {
  const TempDir dir;
  FileDelivery file(WidePath(dir.File(std::string(300, 'n') + ".txt")), false);
  file.Write(kReport);
  EXPECT_EQ(file.Finish(), platform::ERROR_FILENAME_EXCED_RANGE);
  EXPECT_EQ(DirectoryNames(dir.Path()), std::vector<std::string>());
}

}  // namespace
}  // namespace tarvil::test
