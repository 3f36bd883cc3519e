// Standard output and standard error as byte streams, for the program's own lines and texts, and
// standard input, from which a list of paths may come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/win_error.h"

namespace platform {

// Writes all of `bytes` to standard output at once, unbuffered.
DWORD WriteStandardOutput(std::string_view bytes);

// Writes all of `bytes` to standard error at once, unbuffered.
DWORD WriteStandardError(std::string_view bytes);

// Whether standard error is a terminal (a console on Windows), where a line may be redrawn.
[[nodiscard]] bool StandardErrorIsTerminal();

// Reads the next bytes of standard input into `buffer`, up to `size` of them; 0 at its end.
[[nodiscard]] DWORD ReadStandardInput(std::uint8_t* buffer, std::size_t size, std::size_t& read);

}  // namespace platform
