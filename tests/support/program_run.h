// RunProgram: starts a built program in a chosen directory and collects what it printed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvil::test {

struct ProgramRun {
  int exit_status = -1;  // -1 when the program did not end normally (a signal, no start)
  int signal = 0;        // the signal that ended it, if one did
  std::string standard_output;
  std::string standard_error;
};

// Where the program's standard output goes: a file the run collects, the same file as standard
// error (2>&1: both are then in standard_output, in the order written), /dev/full (every write
// fails for lack of space), a pipe without a reader, with SIGPIPE as it comes by default or
// ignored (as some shells and language runtimes start their children), or a pipe in
// non-blocking mode (as event loops hand it down) whose reader lets it fill up before it reads,
// and then reads in small pieces, slower than the program writes; the run collects what it read.
enum class OutputTarget {
  kCaptured,
  kSharedWithErrors,
  kFullDevice,
  kClosedPipe,
  kClosedPipeSignalIgnored,
  kSlowNonBlockingPipe,
};

// How the program is started beyond its output (Linux only; elsewhere only the defaults run).
struct StartConditions {
  int closed_descriptor = -1;         // 0, 1 or 2: closed when the program starts
  std::uint64_t file_size_limit = 0;  // the most bytes a file it writes may hold; 0: no limit
  std::uint32_t cpu_seconds = 0;      // the processor time after which it is ended; 0: none
};

// Runs `program` with `arguments` (argument zero is the program's path) in `working_directory`,
// with standard input from /dev/null, and waits for it to end.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& working_directory,
                      OutputTarget output = OutputTarget::kCaptured,
                      const StartConditions& conditions = {});

// Names the runs of a test instantiated for TARVIL_PROGRAM and TARVIL32_PROGRAM, in that order.
struct BuildName {
  template <typename ParamInfo>
  std::string operator()(const ParamInfo& param) const {
    return param.index == 0 ? "tarvil" : "tarvil32";
  }
};

// The names in `directory`, sorted.
std::vector<std::string> DirectoryNames(const std::string& directory);

// Fills the run's output streams from the files that captured them.
void CollectCapturedOutput(ProgramRun& run, const std::string& output_path,
                           const std::string& error_path);

}  // namespace tarvil::test
