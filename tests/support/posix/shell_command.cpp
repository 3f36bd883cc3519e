// Running a shell command through popen and collecting its standard output.
#include "tests/support/shell_command.h"

#include <sys/wait.h>

#include <cstdio>

namespace tarvil::test {

ShellCommandResult RunShellCommand(const std::string& command) {
  ShellCommandResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char piece[65536];
  for (std::size_t got; (got = std::fread(piece, 1, sizeof piece, pipe)) > 0;) {
    result.output.append(piece, got);
  }
  const int status = ::pclose(pipe);
  result.exited_zero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace tarvil::test
