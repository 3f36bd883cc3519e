// RunProgram on Linux: fork, chdir and exec, with the output streams captured in files or read
// from a pipe, and the start conditions set in the child.
#include "tests/support/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

// Waits until the pipe is surely full, then reads it in small pieces with pauses between, so
// that a program writing into it meets a full pipe again and again.
std::string ReadSlowly(int fd) {
  std::string read;
  ::usleep(200 * 1000);
  char piece[4096];
  for (;;) {
    const ssize_t got = ::read(fd, piece, sizeof piece);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    read.append(piece, static_cast<std::size_t>(got));
    ::usleep(200);
  }
  return read;
}

// In the child, before exec: the limits and the closed descriptor.
bool ApplyConditions(const StartConditions& conditions) {
  if (conditions.file_size_limit != 0) {
    const rlimit limit{conditions.file_size_limit, conditions.file_size_limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  }
  if (conditions.cpu_seconds != 0) {
    const rlimit limit{conditions.cpu_seconds, conditions.cpu_seconds};
    if (::setrlimit(RLIMIT_CPU, &limit) != 0) return false;
  }
  if (conditions.closed_descriptor >= 0) ::close(conditions.closed_descriptor);
  return true;
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& working_directory, OutputTarget target,
                      const StartConditions& conditions) {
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
  const bool slow_pipe = target == OutputTarget::kSlowNonBlockingPipe;
  int pipe_ends[2] = {-1, -1};
  if (closed_pipe || slow_pipe) {
    if (::pipe(pipe_ends) != 0) return run;
  }
  if (closed_pipe) ::close(pipe_ends[0]);  // the only reader goes before anything is written
  // The flag belongs to the open pipe end the child inherits, as from an event loop.
  if (slow_pipe && ::fcntl(pipe_ends[1], F_SETFL, O_NONBLOCK) != 0) return run;
  const pid_t child = ::fork();
  if (child < 0) return run;
  if (child == 0) {
    if (slow_pipe) ::close(pipe_ends[0]);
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
    for (const int spare : {input, output, error}) {
      if (spare > 2) ::close(spare);
    }
    if (!ApplyConditions(conditions)) ::_exit(127);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  std::string piped;
  if (closed_pipe || slow_pipe) ::close(pipe_ends[1]);
  if (slow_pipe) {
    piped = ReadSlowly(pipe_ends[0]);
    ::close(pipe_ends[0]);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return run;
  }
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  CollectCapturedOutput(run, output_path, error_path);
  if (slow_pipe) run.standard_output = std::move(piped);
  return run;
}

}  // namespace tarvil::test
