// ReportText and ErrorReporter: the cap that stops a walk, and the one message it gives.
#include "job/report_text.h"

#include <gtest/gtest.h>

#include "job/error_reporter.h"

namespace tarvil::test {
namespace {

TEST(ReportTextTest, TheLineThatWouldPassTheCapAndAllAfterItAreLeftOut) {
  ReportText report(10);
  EXPECT_TRUE(AppendLine(report, u"%s\n", u"abcd"));
  EXPECT_TRUE(AppendLine(report, u"%s\n", u"efgh"));
  EXPECT_FALSE(AppendLine(report, u"%s\n", u"ij"));
  EXPECT_FALSE(AppendLine(report, u"\n"));  // it would fit, but the text stays cut
  EXPECT_EQ(report.View(), u"abcd\nefgh\n");
  EXPECT_TRUE(report.IsCut());
}

TEST(ReportTextTest, ACutTextShowsItsMessageOnce) {
  ReportText report(4);
  ErrorReporter errors;
  testing::internal::CaptureStderr();
  errors.ShowIfCut(report);
  (void)report.Append(u"too long");
  errors.ShowIfCut(report);
  errors.ShowIfCut(report);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: Report text too long: the rest of this area is left out.\n");
}

TEST(ErrorReporterTest, ShowErrorWritesOneUtf8LineToStandardError) {
  ErrorReporter errors;
  testing::internal::CaptureStderr();
  errors.ShowError(u"Cant open file: %s, code: %d", u"\u00e9%d.exe", 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: Cant open file: \xC3\xA9%d.exe, code: 2\n");
}

}  // namespace
}  // namespace tarvil::test
