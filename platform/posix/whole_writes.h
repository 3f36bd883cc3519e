// Writing all of a buffer to a descriptor, through interruptions and short writes.
#pragma once

#include <cstdint>

#include "platform/win_error.h"

namespace platform {

// Writes all `length` bytes to `fd`, waiting for room while a descriptor in non-blocking mode has
// none; the Windows code of the failure (ERROR_BROKEN_PIPE when the reader of a pipe has gone and
// SIGPIPE is ignored, ERROR_FILE_TOO_LARGE past the file size limit).
[[nodiscard]] DWORD WriteWhole(int fd, const void* bytes, std::uint64_t length);

}  // namespace platform
