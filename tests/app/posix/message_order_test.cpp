// Both programs end to end with the report and its messages on one stream (2>&1): each message
// stands after the report text that came before it, as the work went.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/pe_image_builder.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

class MessageOrderTest : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (std::string(GetParam()).empty()) GTEST_SKIP() << "tarvil32 is not built here";
  }

  std::string SharedOutput(const std::string& name) {
    const ProgramRun run =
        RunProgram(GetParam(), {name}, dir_.Path(), OutputTarget::kSharedWithErrors);
    EXPECT_EQ(run.exit_status, 0);
    return run.standard_output;
  }

  TempDir dir_;
};

// A missing file: the three opens that map the image speak before the report begins; every
// other message comes where its area stands.
TEST_P(MessageOrderTest, AMissingFilesMessagesStandWhereTheirAreasAre) {
  EXPECT_EQ(SharedOutput("missing.exe"),
            "ERROR: Map and Load file failed, code: 2\n"
            "ERROR: Map and Load file failed, code: 2\n"
            "ERROR: Map and Load file failed, code: 2\n"
            "File Name: missing.exe\n"
            "MD5 Hash: \n"
            "ERROR: Get File Attributes failed, code: 2\n"
            "File Version Info:\n"
            " No Version Information! \n"
            "Header Information:\n"
            " Not Found. \n"
            "Data directory sections:\n"
            "Image ConfigInformation:\n"
            " Not Found \n"
            "ERROR: Open File failed.\n"
            "ERROR: Get DLL Liste failed.\n"
            "Data directory sections:\n"
            " Not Found. \n"
            "Data directory sections:\n"
            "Stream (ADS) Information:\n"
            " No Stream Found. \n"
            "ERROR: GetRCData::Error Loading missing.exe, code: 2\n");
}

// A message in the middle of an area follows the lines written before it.
TEST_P(MessageOrderTest, AMessageInsideAnAreaFollowsItsLinesSoFar) {
  dir_.Write("plain.exe",
             PeImageBuilder::Pe32Plus()
                 .AddSection({.name = ".text", .virtual_address = 0x1000, .data = Bytes(16, 0xC3)})
                 .Build());
  const std::string output = SharedOutput("plain.exe");
  EXPECT_NE(output.find(" Optional Header Magic Num: 20B \n"
                        "ERROR: importDescriptor is null Error\n"
                        "Data directory sections:\n"),
            std::string::npos)
      << output;
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, MessageOrderTest,
                         testing::Values(TARVIL_PROGRAM, TARVIL32_PROGRAM));

}  // namespace
}  // namespace tarvil::test
