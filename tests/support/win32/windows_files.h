// What only the Windows tests do to files: write a named stream, set a creation time. Kept out
// of the tests themselves so that <windows.h> and its macros stay in this folder's sources.
#pragma once

#include <cstdint>
#include <string>

namespace tarvil::test {

// Writes `bytes` as the whole of `path`, which may name a stream ("app.exe:extra").
[[nodiscard]] bool WriteWhole(const std::string& path, const std::string& bytes);

// Sets a file's creation time, in 100-nanosecond intervals since 1601-01-01 UTC.
[[nodiscard]] bool SetCreationTime(const std::string& path, std::uint64_t ticks);

}  // namespace tarvil::test
