// What the Windows programs carry and do as Windows programs: their own version block and
// manifest, and the end of a run whose reader has gone.
#include <gtest/gtest.h>

#include <string>

#include "app/release_version.h"
#include "tests/support/pe_image_builder.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The program's report of itself shows the version of the project() line in its fixed version
// part, and the version block and the manifest in its resource listing.
TEST(WindowsProgramTest, ItsOwnReportShowsTheReleaseVersionAndTheManifest) {
  const TempDir dir;
  const ProgramRun run = RunProgram(TARVIL_PROGRAM, {TARVIL_PROGRAM}, dir.Path());
  EXPECT_EQ(run.exit_status, 0);
  const std::string& report = run.standard_output;
  EXPECT_TRUE(Contains(report, "File Version Info:\n Signature: 0xfeef04bdL \n")) << report;
  EXPECT_TRUE(Contains(report, " File Version: " TARVIL_RELEASE_FILE_VERSION " \n")) << report;
  EXPECT_TRUE(Contains(report, " Product Version: " TARVIL_RELEASE_FILE_VERSION " \n")) << report;
  EXPECT_TRUE(Contains(report, " FileType: 0x00000001L The file contains an application. \n"))
      << report;
  EXPECT_TRUE(Contains(report, " Types: 16 \n Name: 1 \n Language: 1033 ")) << report;
  EXPECT_TRUE(Contains(report, " Types: 24 \n Name: 1 \n Language: 1033 ")) << report;
}

// Windows has no SIGPIPE: the write fails instead, and a reader that has gone wants no message
// beyond those of the report itself. (A Linux pipe under Wine gives another code for the same
// event; the test script checks that one.)
TEST(WindowsProgramTest, AReaderThatHasGoneEndsTheRunQuietly) {
  const TempDir dir;
  dir.Write("app.exe", PeImageBuilder::Pe32Plus().Build());
  const ProgramRun captured = RunProgram(TARVIL_PROGRAM, {"app.exe"}, dir.Path());
  ASSERT_EQ(captured.exit_status, 0);
  const ProgramRun gone =
      RunProgram(TARVIL_PROGRAM, {"app.exe"}, dir.Path(), OutputTarget::kClosedPipe);
  EXPECT_EQ(gone.exit_status, 2);
  EXPECT_EQ(gone.standard_error, captured.standard_error);
}

}  // namespace
}  // namespace tarvil::test
