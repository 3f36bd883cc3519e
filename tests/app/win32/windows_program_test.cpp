// What the Windows programs do as Windows programs: the end of a run whose reader has gone.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/pe_image_builder.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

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
