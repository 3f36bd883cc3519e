// Every malformed real file through every dumper that reads the image: well-formed texts, no
// crash, no hang.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/import_dumper.h"
#include "resources/resource_dumper.h"
#include "resources/version_info_dumper.h"
#include "tests/support/image_dumps.h"
#include "tests/support/report_files.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

TEST(MalformedCorpusTest, EveryDumperGivesAWellFormedText) {
  const std::vector<std::string> files = MalformedCorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no malformed corpus beside the repository";
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::u16string path = WidePath(file);

    const ImageDumps image = DumpFile(file);
    testing::internal::CaptureStderr();
    ImportDumper imports;
    imports.Open(path.c_str());
    const std::u16string import_text(imports.Dump());
    VersionInfoDumper version;
    version.Open(path.c_str());
    version.Dump();
    (void)testing::internal::GetCapturedStderr();

    EXPECT_EQ(image.header.rfind("TAG_START_TITLEHeader Information:TAG_END_TITLE\n", 0), 0u);
    EXPECT_EQ(image.load_config.rfind("TAG_START_TITLEImage ConfigInformation:TAG_END_TITLE\n", 0),
              0u);
    EXPECT_EQ(image.sections.rfind("TAG_START_TITLEData directory sections:TAG_END_TITLE\n", 0),
              0u);
    if (!import_text.empty()) {
      EXPECT_TRUE(StartsWith(import_text, u"TAG_START_TITLEDOS Signature: 5A4DTAG_END_TITLE\n"));
      EXPECT_EQ(import_text.back(), u'\n');
    }
    EXPECT_TRUE(StartsWith(version.Text(), u"TAG_START_TITLEFile Version Info:TAG_END_TITLE\n"));

    // The resource listing either loads the file and lists it quietly, or says why not.
    testing::internal::CaptureStderr();
    resource_dumper.Reset();
    resource_dumper.Open(path.c_str());
    const int loaded = resource_dumper.GetRCData();
    const std::string messages = testing::internal::GetCapturedStderr();
    if (loaded == 1) {
      EXPECT_TRUE(StartsWith(resource_dumper.Text(),
                             u"TAG_START_TITLEResource Information:TAG_END_TITLE\n"));
      EXPECT_EQ(messages, "");
    } else {
      EXPECT_EQ(resource_dumper.Text(), u"");
      EXPECT_EQ(messages.rfind("ERROR: ", 0), 0u);
    }
  }
  resource_dumper.Reset();
}

}  // namespace
}  // namespace tarvil::test
