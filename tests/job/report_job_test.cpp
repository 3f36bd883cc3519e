// ReportJob: the two lines of its own, the renderings, the page frame and the path checks.
#include "job/report_job.h"

#include <gtest/gtest.h>

#include <string>

#include "filefacts/md5_digest.h"
#include "platform/code_page.h"
#include "report/html_page.h"
#include "tests/support/pe_image_builder.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::u16string_view text, std::u16string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The digest text as the job shows it, from a digest of its own over the same file.
std::u16string DigestOf(const std::string& path) {
  Md5Digest digest;
  (void)digest.DigestFile(WidePath(path).c_str());
  return platform::MultiByteToWideChar(platform::CP_ACP, digest.HexText());
}

class ReportJobTest : public testing::Test {
 protected:
  std::string WriteImage(const std::string& name) {
    return dir_.Write(
        name,
        PeImageBuilder::Pe32Plus()
            .AddSection({.name = ".text", .virtual_address = 0x1000, .data = Bytes(0x40, 0xC3)})
            .Build());
  }

  // Builds a report, keeping the dumpers' messages out of the test output.
  template <typename Build>
  std::u16string Quietly(Build build) {
    testing::internal::CaptureStderr();
    std::u16string report = build();
    (void)testing::internal::GetCapturedStderr();
    return report;
  }

  TempDir dir_;
};

TEST_F(ReportJobTest, TextReportStartsWithTheFileNameAndDigestLines) {
  const std::string path = WriteImage("app.exe");
  ReportJob job;
  job.SetPath(WidePath(path).c_str());
  const std::u16string report = Quietly([&] { return job.BuildTextReport(); });
  EXPECT_TRUE(StartsWith(report, u"File Name: app.exe\nMD5 Hash: " + DigestOf(path) + u"\n"))
      << platform::WideCharToMultiByte(platform::CP_ACP, report);
}

TEST_F(ReportJobTest, AMissingFileStillGetsTheFrameLines) {
  ReportJob job;
  job.SetPath(WidePath(dir_.File("missing.exe")).c_str());
  const std::u16string report = Quietly([&] { return job.BuildTextReport(); });
  EXPECT_TRUE(StartsWith(report, u"File Name: missing.exe\nMD5 Hash: "));
}

// A token word in the file's name is rendered like one a dumper wrote.
TEST_F(ReportJobTest, TokensInTheNameAreRendered) {
  const std::string path = WriteImage("TAG_START_BOLDx%s.exe");
  ReportJob text_job;
  text_job.SetPath(WidePath(path).c_str());
  EXPECT_TRUE(
      StartsWith(Quietly([&] { return text_job.BuildTextReport(); }), u"File Name:  x%s.exe\n"));
  ReportJob html_job;
  html_job.SetPath(WidePath(path).c_str());
  const std::u16string page = Quietly([&] { return html_job.BuildHtmlReport(); });
  EXPECT_TRUE(StartsWith(page, std::u16string(kHtmlPageHead) +
                                   u"<strong>File Name:</strong> <i><br/><br/><strong>x%s.exe"
                                   u"</i><br/>\n"));
}

TEST_F(ReportJobTest, HtmlPageHasHeadEscapedNameDigestAndFooter) {
  const std::string path = WriteImage("a&b<c>.exe");
  ReportJob job;
  job.SetPath(WidePath(path).c_str());
  const std::u16string page = Quietly([&] { return job.BuildHtmlReport(); });
  EXPECT_TRUE(StartsWith(page,
                         u"<html>\n<head></head>\n<body>\n"
                         u"<strong>File Name:</strong> <i>a&amp;b&lt;c&gt;.exe</i><br/>\n"
                         u"<strong>MD5 Hash:</strong> " +
                             DigestOf(path) + u"<br/>\n"))
      << platform::WideCharToMultiByte(platform::CP_ACP, page);
  EXPECT_TRUE(EndsWith(page, u" --> <br/>\n</body>\n</html>"));
  EXPECT_TRUE(EndsWith(page, kHtmlPageFooter));
  EXPECT_EQ(page.find(u"TAG_"), std::u16string::npos);
}

TEST_F(ReportJobTest, ALongPathIsKeptWhole) {
  std::string name(200, 'n');
  name += ".exe";
  std::string path = dir_.Path();
  for (int i = 0; i < 14; ++i) path += "/" + std::string(200, 'd');  // longer than 2600
  ReportJob job;
  job.SetPath(WidePath(path + "/" + name).c_str());
  const std::u16string report = Quietly([&] { return job.BuildTextReport(); });
  EXPECT_TRUE(StartsWith(report, u"File Name: " + WidePath(name) + u"\nMD5 Hash: "));
}

}  // namespace
}  // namespace tarvil::test
