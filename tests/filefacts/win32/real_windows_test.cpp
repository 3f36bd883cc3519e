// The file facts only a real Windows machine has: alternate data streams read through
// BackupRead, and a creation time of its own. Wine has neither, so these tests skip there; the
// same lines are tested through their seams on every system.
#include <gtest/gtest.h>

#include <string>

#include "filefacts/file_info_dumper.h"
#include "filefacts/stream_dumper.h"
#include "platform/code_page.h"
#include "tests/support/system_facts.h"
#include "tests/support/temp_dir.h"
#include "tests/support/win32/windows_files.h"

namespace tarvil {
namespace {

using test::TempDir;
using test::WidePath;

class RealWindowsTest : public testing::Test {
 protected:
  void SetUp() override {
    if (test::RunsUnderWine()) {
      GTEST_SKIP() << "needs a real Windows machine: Wine has no alternate data streams and "
                      "no creation time of its own";
    }
  }
  TempDir dir_;
};

// The main data is skipped; each named stream is listed with its own name and size.
TEST_F(RealWindowsTest, ListsEachAlternateStream) {
  const std::string path = dir_.Write("app.exe", std::string("MZ"));
  ASSERT_TRUE(test::WriteWhole(path + ":Zone.Identifier", std::string(26, 'z')));
  ASSERT_TRUE(test::WriteWhole(path + ":empty", std::string()));
  StreamDumper dumper;
  ASSERT_TRUE(dumper.Open(WidePath(path).c_str()));
  const std::string text = platform::WideCharToMultiByte(platform::CP_ACP, dumper.Dump());
  EXPECT_NE(text.find("TAG_START_TEXTZone.Identifier (26 byte.) TAG_END_TEXT\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("TAG_START_TEXTempty (0 byte.) TAG_END_TEXT\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("No Stream Found."), std::string::npos) << text;
}

// A creation time set apart from the write time is the one the first time line shows.
TEST_F(RealWindowsTest, ShowsTheFilesOwnCreationTime) {
  const std::string path = dir_.Write("app.exe", std::string("MZ"));
  ASSERT_TRUE(test::SetCreationTime(path, 125'963'012'960'000'000));  // 2000-02-29 12:34:56 UTC
  FileInfoDumper dumper;
  ASSERT_TRUE(dumper.Open(WidePath(path).c_str()));
  const auto text = dumper.Dump();
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find(u"TAG_START_TEXTCreation Time: 2000.2.29 12:34:56TAG_END_TEXT \n"),
            std::u16string_view::npos);
}

}  // namespace
}  // namespace tarvil
