// RunProgram on Linux: fork, chdir and exec, with the output streams captured in files.
#include "tests/support/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "tests/support/temp_dir.h"

namespace tarvil::test {

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& working_directory, OutputTarget target) {
  // Files rather than pipes: a large report cannot fill a pipe and stall the program.
  const TempDir capture;
  const std::string output_path = capture.File("stdout");
  const std::string error_path = capture.File("stderr");
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  ProgramRun run;
  const bool closed_pipe =
      target == OutputTarget::kClosedPipe || target == OutputTarget::kClosedPipeSignalIgnored;
  int pipe_ends[2] = {-1, -1};
  if (closed_pipe) {
    if (::pipe(pipe_ends) != 0) return run;
    ::close(pipe_ends[0]);  // the only reader goes before anything is written
  }
  const pid_t child = ::fork();
  if (child < 0) return run;
  if (child == 0) {
    const int input = ::open("/dev/null", O_RDONLY);
    int output = -1;
    if (target == OutputTarget::kCaptured || target == OutputTarget::kSharedWithErrors) {
      output = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    } else if (target == OutputTarget::kFullDevice) {
      output = ::open("/dev/full", O_WRONLY);
    } else {
      output = pipe_ends[1];
    }
    ::signal(SIGPIPE, target == OutputTarget::kClosedPipeSignalIgnored ? SIG_IGN : SIG_DFL);
    const int error = target == OutputTarget::kSharedWithErrors
                          ? ::dup(output)
                          : ::open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (input < 0 || output < 0 || error < 0 || ::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 ||
        ::dup2(error, 2) < 0 || ::chdir(working_directory.c_str()) != 0) {
      ::_exit(127);
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  if (closed_pipe) ::close(pipe_ends[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return run;
  }
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  CollectCapturedOutput(run, output_path, error_path);
  return run;
}

}  // namespace tarvil::test
