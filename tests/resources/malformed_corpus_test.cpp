// Every malformed real file goes through both dumpers of this area without a crash or a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "resources/resource_dumper.h"
#include "resources/version_info_dumper.h"
#include "tests/support/report_files.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

TEST(MalformedCorpusTest, BothDumpersGiveAWellFormedText) {
  const std::vector<std::string> files = MalformedCorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no malformed corpus beside the repository";
  const std::u16string_view version_title = u"TAG_START_TITLEFile Version Info:TAG_END_TITLE\n";
  const std::u16string_view resource_title = u"TAG_START_TITLEResource Information:TAG_END_TITLE\n";
  for (const std::string& file : files) {
    const std::u16string path = WidePath(file);
    testing::internal::CaptureStderr();
    VersionInfoDumper version;
    version.Open(path.c_str());
    version.Dump();
    resource_dumper.Reset();
    resource_dumper.Open(path.c_str());
    const int loaded = resource_dumper.GetRCData();
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(version.Text().substr(0, version_title.size()), version_title) << file;
    if (loaded == 1) {
      EXPECT_EQ(resource_dumper.Text().substr(0, resource_title.size()), resource_title) << file;
      EXPECT_EQ(messages, "") << file;
    } else {
      EXPECT_EQ(resource_dumper.Text(), u"") << file;
      EXPECT_EQ(messages.rfind("ERROR: ", 0), 0u) << file;
    }
  }
}

}  // namespace
}  // namespace tarvil::test
