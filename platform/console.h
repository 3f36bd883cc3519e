// Standard output and standard error as byte streams, for the program's own lines and texts.
#pragma once

#include <string_view>

#include "platform/win_error.h"

namespace platform {

// Writes all of `bytes` to standard output at once, unbuffered.
DWORD WriteStandardOutput(std::string_view bytes);

// Writes all of `bytes` to standard error at once, unbuffered.
DWORD WriteStandardError(std::string_view bytes);

}  // namespace platform
