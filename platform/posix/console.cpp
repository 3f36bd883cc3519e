// Standard output, standard error and standard input on Linux: descriptors 1, 2 and 0.
#include "platform/console.h"

#include <unistd.h>

#include <cerrno>

#include "platform/posix/errno_codes.h"
#include "platform/posix/whole_writes.h"

namespace platform {

DWORD WriteStandardOutput(std::string_view bytes) {
  return WriteWhole(STDOUT_FILENO, bytes.data(), bytes.size());
}

DWORD WriteStandardError(std::string_view bytes) {
  return WriteWhole(STDERR_FILENO, bytes.data(), bytes.size());
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

DWORD ReadStandardInput(std::uint8_t* buffer, std::size_t size, std::size_t& read) {
  read = 0;
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, size);
    if (got >= 0) {
      read = static_cast<std::size_t>(got);
      return ERROR_SUCCESS;
    }
    if (errno != EINTR) return ErrorFromErrno(errno);
  }
}

}  // namespace platform
