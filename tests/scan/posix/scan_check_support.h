// Helpers of the scan's Linux tests: the schema check of JSON Lines, and the report's messages.
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pefile_differences.h"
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

// Whether the Python that has Debian's modules can import `module` (a cross-check's peer).
inline bool HavePythonModule(const std::string& module) {
  return RunProgram("/usr/bin/python3", {"-c", "import " + module}, ".").exit_status == 0;
}

// Runs the checker `script` (under tests/scan/) with the Python that has Debian's modules over
// the objects of `output`, and expects every difference it prints ("differs FILE PART ...") to be
// one of `known`, and every known one of `files` (the names of the files whose objects `output`
// holds) to differ still. `peer` names what the checker compares with, for the test's log.
// Returns the checker's standard output.
inline std::string ExpectOnlyKnownDifferences(const ScanOutputFile& output,
                                              const std::set<std::string>& files,
                                              const std::string& script,
                                              std::span<const KnownDifference> known,
                                              const std::string& peer) {
  const ProgramRun run =
      RunProgram("/usr/bin/python3",
                 {std::string(TARVIL_SOURCE_DIR) + "/tests/scan/" + script, output.Path()}, ".");
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;
  std::set<std::string> seen;
  std::istringstream lines(run.standard_output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("compared ", 0) == 0) std::cout << line << " with " << peer << "\n";
    if (line.rfind("differs ", 0) != 0) continue;
    std::istringstream words(line.substr(8));
    std::string file;
    std::string part;
    words >> file >> part;
    seen.insert(file + " " + part);
  }
  std::set<std::string> known_keys;
  for (const KnownDifference& difference : known) {
    const std::string key = std::string(difference.file) + " " + difference.part;
    known_keys.insert(key);
    if (files.count(difference.file) != 0) {
      EXPECT_TRUE(seen.count(key)) << key << " no longer differs from " << peer;
    }
  }
  for (const std::string& key : seen) {
    EXPECT_TRUE(known_keys.count(key)) << key << " differs from " << peer << ":\n"
                                       << run.standard_output;
  }
  return run.standard_output;
}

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
