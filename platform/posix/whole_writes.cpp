// Whole writes on Linux: write(2) in pieces of at most 1 GiB until all is written.
#include "platform/posix/whole_writes.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/errno_codes.h"

namespace platform {

DWORD WriteWhole(int fd, const void* bytes, std::uint64_t length) {
  const auto* next = static_cast<const char*>(bytes);
  while (length > 0) {
    const ssize_t written =
        ::write(fd, next, static_cast<std::size_t>(std::min<std::uint64_t>(length, 1u << 30)));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor in non-blocking mode (set by a parent on the open file it shares with us,
      // so not ours to change) whose reader is behind: wait for room, as a blocking write does.
      // A reader that goes away wakes the wait, and the write then fails as it should.
      pollfd ready{fd, POLLOUT, 0};
      int woken = 0;
      while ((woken = ::poll(&ready, 1, -1)) < 0 && errno == EINTR) {
      }
      if (woken < 0) return ErrorFromErrno(errno);
      continue;
    }
    if (written < 0) return ErrorFromErrno(errno);
    if (written == 0) return ERROR_WRITE_FAULT;
    next += written;
    length -= static_cast<std::uint64_t>(written);
  }
  return ERROR_SUCCESS;
}

}  // namespace platform
