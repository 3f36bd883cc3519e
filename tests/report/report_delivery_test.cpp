// Delivery: the console's UTF-8, the files' UTF-16LE, and a file that replaces its name only whole.
#include "report/report_delivery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/report_files.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

// "%" and a non-ASCII letter, a character outside the BMP, and the escape of a raw 0xE9 byte.
const std::u16string kReport = u"a %s %d \u00e9 \U0001F600\n\xDCE9 end";

// Writes `text` one unit at a time, so that every piece boundary is tried, a surrogate pair's
// included.
void WriteUnitByUnit(TextSink& sink, std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) sink.Write(text.substr(i, 1));
}

TEST(ReportDeliveryTest, ConsoleGetsUtf8WithEscapedBytesRestoredAcrossPieces) {
  testing::internal::CaptureStdout();
  {
    ConsoleDelivery console;
    WriteUnitByUnit(console, kReport);
    EXPECT_EQ(console.Finish(), platform::ERROR_SUCCESS);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "a %s %d \xC3\xA9 \xF0\x9F\x98\x80\n\xE9 end");
}

TEST(ReportDeliveryTest, TextFileIsUtf16LeAndHtmlFileStartsWithTheByteOrderMark) {
  const TempDir dir;
  FileDelivery text(WidePath(dir.File("app.exe.txt")), false);
  WriteUnitByUnit(text, kReport);
  ASSERT_EQ(text.Finish(), platform::ERROR_SUCCESS);
  EXPECT_EQ(ReadFileBytes(dir.File("app.exe.txt")), Utf16LeBytes(kReport));

  FileDelivery page(WidePath(dir.File("app.exe.html")), true);
  page.Write(u"<html>\n");
  ASSERT_EQ(page.Finish(), platform::ERROR_SUCCESS);
  std::vector<std::uint8_t> expected = {0xFF, 0xFE};
  const std::vector<std::uint8_t> bytes = Utf16LeBytes(u"<html>\n");
  expected.insert(expected.end(), bytes.begin(), bytes.end());
  EXPECT_EQ(ReadFileBytes(dir.File("app.exe.html")), expected);
}

TEST(ReportDeliveryTest, AReportLargerThanTheBufferArrivesWhole) {
  const TempDir dir;
  std::u16string report;
  for (int i = 0; i < 100000; ++i) report += u"line of the report\n";
  FileDelivery file(WidePath(dir.File("big.txt")), false);
  for (std::size_t at = 0; at < report.size(); at += 7777) file.Write(report.substr(at, 7777));
  ASSERT_EQ(file.Finish(), platform::ERROR_SUCCESS);
  EXPECT_EQ(ReadFileBytes(dir.File("big.txt")), Utf16LeBytes(report));
}

TEST(ReportDeliveryTest, AFileThatCannotBeDeliveredGivesItsCodeAndLeavesNothing) {
  const TempDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir.File("app.exe.html")));
  struct Case {
    std::string name;
    platform::DWORD code;
  };
  const Case cases[] = {
      {dir.File("missing/app.exe.txt"), platform::ERROR_PATH_NOT_FOUND},
      {dir.File("app.exe.html"), platform::ERROR_ACCESS_DENIED},  // a directory of that name
  };
  for (const Case& example : cases) {
    FileDelivery file(WidePath(example.name), false);
    file.Write(kReport);
    EXPECT_EQ(file.Finish(), example.code) << example.name;
  }
  EXPECT_EQ(DirectoryNames(dir.Path()), std::vector<std::string>({"app.exe.html"}));
}

}  // namespace
}  // namespace tarvil::test
