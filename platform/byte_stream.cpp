// The sequential byte stream on Linux: read(2) with readahead advice.
#include "platform/byte_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

void AdviseSequential(const UniqueFd& file) {
  (void)::posix_fadvise(file.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

std::size_t ReadSome(const UniqueFd& file, std::uint8_t* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(file.Get(), buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return 0;
  }
}

}  // namespace platform
