// The entry point on Linux: the standard descriptors and signals made safe, then the arguments,
// which arrive as bytes and are decoded as file names are.
#include "platform/program_entry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "platform/code_page.h"

namespace {

// The status of a run whose report could not be delivered.
constexpr int kExitUndelivered = 2;

// Opens /dev/null on each of descriptors 0, 1 and 2 that the program was started without.
// Otherwise the first file opened would take the place of standard output or standard error,
// and the report or the messages would be written into it. False when one cannot be opened.
bool OpenMissingStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one: the lower ones are open by now.
    if (::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Without a safe place for the report and the messages nothing may be opened: the run ends
  // as one whose report could not be delivered.
  if (!OpenMissingStandardDescriptors()) return kExitUndelivered;
  // A file size limit (ulimit -f) then ends a write with EFBIG instead of ending the process, so
  // the failed delivery is reported and its partial file removed.
  (void)std::signal(SIGXFSZ, SIG_IGN);
  return platform::ProgramMain([argc, argv] {
    // UTF-8, with escapes for bytes that are not, so that any name on disk reaches the dumpers
    // unchanged.
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(platform::ArgumentToWide(argv[i]));
    return arguments;
  });
}
