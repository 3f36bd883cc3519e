// Standard output and standard error: whole writes that survive interruptions and short writes.
#include "platform/console.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

namespace platform {
namespace {

bool WriteWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A pipe takes a large report in pieces; each write continues where the last one stopped.
    const std::size_t piece = std::min<std::size_t>(bytes.size(), std::size_t{1} << 30);
    const ssize_t written = ::write(fd, bytes.data(), piece);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

bool WriteStandardOutput(std::string_view bytes) { return WriteWhole(STDOUT_FILENO, bytes); }

bool WriteStandardError(std::string_view bytes) { return WriteWhole(STDERR_FILENO, bytes); }

}  // namespace platform
