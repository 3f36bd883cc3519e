// Writing all of a buffer to a descriptor, through interruptions and short writes.
#pragma once

#include <cstdint>

#include "platform/win_error.h"

namespace platform {

// Writes all `length` bytes to `fd`; the Windows code of the failure (ERROR_BROKEN_PIPE when the
// reader of a pipe has gone and SIGPIPE is ignored).
[[nodiscard]] DWORD WriteWhole(int fd, const void* bytes, std::uint64_t length);

}  // namespace platform
