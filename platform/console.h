// Standard output and standard error as byte streams, for the report and the program's own lines.
#pragma once

#include <string_view>

namespace platform {

// Writes all of `bytes` to standard output at once, unbuffered; false when that fails.
bool WriteStandardOutput(std::string_view bytes);

// Writes all of `bytes` to standard error at once, unbuffered; false when that fails.
bool WriteStandardError(std::string_view bytes);

}  // namespace platform
