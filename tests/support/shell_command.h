// Running a shell command for its standard output: the cross-checks against installed tools.
#pragma once

#include <string>

namespace tarvil::test {

struct ShellCommandResult {
  bool exited_zero = false;  // the command ran and ended with status 0
  std::string output;        // its standard output
};

// Runs `command` through /bin/sh (Linux only: the tools compared with are Linux tools).
ShellCommandResult RunShellCommand(const std::string& command);

// `text` as one word of a shell command.
std::string ShellQuoted(const std::string& text);

}  // namespace tarvil::test
