// RunProgram: starts a built program in a chosen directory and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace tarvil::test {

struct ProgramRun {
  int exit_status = -1;  // -1 when the program did not end normally (a signal, no start)
  std::string standard_output;
  std::string standard_error;
};

// Runs `program` with `arguments` (argument zero is the program's path) in `working_directory`,
// with standard input from /dev/null, and waits for it to end.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& working_directory);

// The names in `directory`, sorted.
std::vector<std::string> DirectoryNames(const std::string& directory);

}  // namespace tarvil::test
