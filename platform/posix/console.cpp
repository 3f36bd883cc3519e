// Standard output and standard error on Linux: descriptors 1 and 2.
#include "platform/console.h"

#include <unistd.h>

#include "platform/posix/whole_writes.h"

namespace platform {

DWORD WriteStandardOutput(std::string_view bytes) {
  return WriteWhole(STDOUT_FILENO, bytes.data(), bytes.size());
}

DWORD WriteStandardError(std::string_view bytes) {
  return WriteWhole(STDERR_FILENO, bytes.data(), bytes.size());
}

}  // namespace platform
