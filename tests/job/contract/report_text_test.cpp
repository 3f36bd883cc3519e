// ReportText and ErrorReporter: the cap that stops a walk, and the one message it gives.
#include "job/contract/report_text.h"

#include <gtest/gtest.h>

#include "job/contract/error_reporter.h"
#include "job/contract/text_sink.h"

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

// Held text goes to the sink when one is connected; after that nothing is held, the length still
// counts everything, and the cap still applies to the whole text.
TEST(ReportTextTest, AConnectedSinkReceivesTheTextAndTheCapStillHolds) {
  ReportText report(12);
  EXPECT_TRUE(AppendLine(report, u"%s\n", u"ab"));
  std::u16string received;
  StringSink sink(received);
  report.StreamTo(sink);
  EXPECT_EQ(received, u"ab\n");
  EXPECT_TRUE(AppendLine(report, u"%d-%s\n", 42, Name(u"\x07")));
  EXPECT_EQ(received, u"ab\n42-\\x07\n");
  EXPECT_EQ(report.View(), u"");
  EXPECT_EQ(report.Length(), 11u);
  EXPECT_FALSE(report.Append(u"xy"));
  EXPECT_EQ(received, u"ab\n42-\\x07\n");
  EXPECT_TRUE(report.IsCut());
}

// A line with a name in pieces is measured before it is written, so it is cut whole.
TEST(ReportTextTest, ALineWithANameInPiecesIsLeftOutWholeWhenTooLong) {
  class LongName final : public TextSource {
   public:
    void WriteTo(TextSink& sink) const override {
      for (int i = 0; i < 10; ++i) sink.Write(u"0123456789");
    }
  };
  const LongName name;
  ReportText report(150);
  std::u16string received;
  StringSink sink(received);
  report.StreamTo(sink);
  EXPECT_TRUE(AppendLine(report, u"<%s>\n", Name(name)));
  EXPECT_EQ(received.size(), 103u);
  EXPECT_FALSE(AppendLine(report, u"<%s>\n", Name(name)));
  EXPECT_EQ(received.size(), 103u);
  EXPECT_EQ(report.Length(), 103u);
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
