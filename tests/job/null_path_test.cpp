// A null path given to the job or to any dumper: refused with its message, and what follows.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "filefacts/file_info_dumper.h"
#include "filefacts/stream_dumper.h"
#include "image/header_dumper.h"
#include "image/image_config_dumper.h"
#include "image/import_dumper.h"
#include "image/section_dumper.h"
#include "job/report_job.h"
#include "resources/resource_dumper.h"
#include "resources/version_info_dumper.h"
#include "tests/support/report_files.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

constexpr char kRefused[] = "ERROR: Input file cant be empty.\n";

// A fresh `Dumper` given a null path, then `dump`; its text then.
template <typename Dumper>
std::u16string RefusedThen(void (Dumper::*dump)()) {
  Dumper dumper;
  EXPECT_FALSE(dumper.Open(nullptr));
  (dumper.*dump)();
  return std::u16string(dumper.Text());
}

struct NullPathCase {
  const char* what;
  // Gives a null path to a fresh object, then does what a writer does next with it; returns the
  // object's text then (empty where the object shows none).
  std::function<std::u16string()> open_null_then_dump;
  std::string messages;  // after the refusal
  std::u16string text;
};

const NullPathCase kNullPathCases[] = {
    {"the job keeps no path",
     [] {
       ReportJob job;
       job.SetPath(nullptr);
       return std::u16string();
     },
     "", u""},
    {"the header dump finds nothing", [] { return RefusedThen(&HeaderDumper::DumpHeader); }, "",
     u"TAG_START_TITLEHeader Information:TAG_END_TITLE\n"
     u"TAG_START_TEXTNot Found.TAG_END_TEXT\n"},
    {"the second section listing has its title alone",
     [] { return RefusedThen(&SectionDumper::Dump); }, "",
     u"TAG_START_TITLEData directory sections:TAG_END_TITLE\n"},
    {"the load configuration is not found", [] { return RefusedThen(&ImageConfigDumper::Dump); },
     "",
     u"TAG_START_TITLEImage ConfigInformation:TAG_END_TITLE\n"
     u"TAG_START_TEXTNot FoundTAG_END_TEXT\n"},
    {"the import dump cannot open it",
     [] {
       ImportDumper imports;
       imports.Open(nullptr);
       return std::u16string(imports.Dump());
     },
     "ERROR: Open File failed.\nERROR: Get DLL Liste failed.\n", u""},
    {"the resource listing keeps its text",
     [] {
       resource_dumper.Reset();
       resource_dumper.AppendToReport(u"kept");
       EXPECT_FALSE(resource_dumper.Open(nullptr));
       std::u16string text(resource_dumper.Text());
       resource_dumper.Reset();
       return text;
     },
     "", u"kept"},
    {"the version dump keeps the text of the file before",
     [] {
       VersionInfoDumper version;
       const std::u16string fixture = WidePath(FixturePath("hello64.exe"));
       EXPECT_TRUE(version.Open(fixture.c_str()));
       version.Dump();
       const std::u16string before(version.Text());
       EXPECT_NE(before, u"");
       EXPECT_FALSE(version.Open(nullptr));
       return version.Text() == before ? std::u16string(u"<the text before>")
                                       : std::u16string(version.Text());
     },
     "", u"<the text before>"},
    {"the stream dump finds no stream",
     [] {
       StreamDumper streams;
       EXPECT_FALSE(streams.Open(nullptr));
       return std::u16string(streams.Dump());
     },
     "",
     u"TAG_START_TITLEStream (ADS) Information:TAG_END_TITLE\n"
     u"TAG_START_TEXTNo Stream Found.TAG_END_TEXT\n"},
    {"the file facts are refused",
     [] {
       FileInfoDumper facts;
       EXPECT_FALSE(facts.Open(nullptr));
       return std::u16string();
     },
     "", u""},
};

TEST(NullPathTest, TheJobAndEveryDumperRefuseANullPath) {
  for (const NullPathCase& null_path : kNullPathCases) {
    SCOPED_TRACE(null_path.what);
    testing::internal::CaptureStderr();
    const std::u16string text = null_path.open_null_then_dump();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kRefused + null_path.messages);
    EXPECT_TRUE(text == null_path.text) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace tarvil::test
