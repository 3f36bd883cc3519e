// Helpers of the scan's Linux tests: the schema check of JSON Lines, and the report's messages.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/scan_output_check.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {

// A JSON Lines file of objects, checked as a consumer reads it: one object a line, valid UTF-8,
// valid against the schema.
class ScanOutputFile {
 public:
  void Add(const std::string& object) {
    lines_ += object;
    lines_ += '\n';
  }
  [[nodiscard]] std::string Path() const { return dir_.Write("objects.jsonl", lines_); }
  [[nodiscard]] std::string Problems() const { return ScanOutputProblems(Path()); }

 private:
  TempDir dir_;
  std::string lines_;
};

inline constexpr char kReportCutMessage[] =
    "Report text too long: the rest of this area is left out.";

// What tarvil (the 64-bit report program) prints for `path` in its console form.
inline ProgramRun RunReport(const std::string& path, bool keep_report) {
  const TempDir dir;
  const std::string command = keep_report ? "exec \"$0\" \"$1\"" : "exec \"$0\" \"$1\" >/dev/null";
  ProgramRun run = RunProgram("/bin/sh", {"-c", command, TARVIL_PROGRAM, path}, dir.Path());
  EXPECT_EQ(run.exit_status, 0) << path;
  return run;
}

// The messages tarvil shows for `path`: its "ERROR: " lines on standard error, without that
// prefix. The message of the report's own text cap is left out unless `with_cut` is set.
inline std::vector<std::string> ReportMessages(const std::string& path, bool with_cut = false) {
  const ProgramRun run = RunReport(path, false);
  std::vector<std::string> messages;
  std::size_t start = 0;
  const std::string& text = run.standard_error;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    EXPECT_EQ(line.rfind("ERROR: ", 0), 0u) << line;
    const std::string message = line.substr(std::string("ERROR: ").size());
    if (!with_cut && message == kReportCutMessage) continue;
    messages.push_back(message);
  }
  return messages;
}

}  // namespace tarvil::test
