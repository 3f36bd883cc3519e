// Delivery: the console's UTF-8, the text file's UTF-16LE and the page's byte-order mark.
#include "report/report_delivery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

// "%" and a non-ASCII letter, a character outside the BMP, and the escape of a raw 0xE9 byte.
const std::u16string kReport = u"a %s %d \u00e9 \U0001F600\n\xDCE9 end";

std::vector<std::uint8_t> Utf16LeBytes(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

TEST(ReportDeliveryTest, ConsoleGetsUtf8WithEscapedBytesRestored) {
  testing::internal::CaptureStdout();
  PrintReportOnConsole(kReport);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "a %s %d \xC3\xA9 \xF0\x9F\x98\x80\n\xE9 end");
}

TEST(ReportDeliveryTest, TextFileIsUtf16LeWithoutByteOrderMark) {
  const TempDir dir;
  const std::string path = dir.File("app.exe.txt");
  WriteTextReportFile(WidePath(path), kReport);
  EXPECT_EQ(ReadFileBytes(path), Utf16LeBytes(kReport));
}

TEST(ReportDeliveryTest, HtmlFileStartsWithTheByteOrderMark) {
  const TempDir dir;
  const std::string path = dir.File("app.exe.html");
  WriteHtmlReportFile(WidePath(path), u"<html>\n");
  std::vector<std::uint8_t> expected = {0xFF, 0xFE};
  const std::vector<std::uint8_t> page = Utf16LeBytes(u"<html>\n");
  expected.insert(expected.end(), page.begin(), page.end());
  EXPECT_EQ(ReadFileBytes(path), expected);
}

TEST(ReportDeliveryTest, ReplacesAnExistingFileWhole) {
  const TempDir dir;
  const std::string path = dir.Write("app.exe.txt", std::string(1000, 'x'));
  WriteTextReportFile(WidePath(path), u"short");
  EXPECT_EQ(ReadFileBytes(path), Utf16LeBytes(u"short"));
}

TEST(ReportDeliveryTest, AFileThatCannotBeCreatedIsSkippedSilently) {
  const TempDir dir;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  WriteTextReportFile(WidePath(dir.File("missing/app.exe.txt")), kReport);
  WriteHtmlReportFile(WidePath(dir.Path()), kReport);  // a directory of that name
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace tarvil::test
