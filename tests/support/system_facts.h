// What the system the tests run on does differently, for the few tests that depend on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarvil::test {

// Whether the tests were built for Windows (they then run under Wine or on Windows).
#if defined(_WIN32)
inline constexpr bool kOnWindows = true;
#else
inline constexpr bool kOnWindows = false;
#endif

// Whether the tests run with the rights of the superuser, who reads any file.
[[nodiscard]] bool RunsAsRoot();

// Whether the Windows programs run under Wine, which has no alternate data streams and reports
// the last write time as the creation time; always false on Linux.
[[nodiscard]] bool RunsUnderWine();

// Sets a file's last access and last write times, in seconds since 1970-01-01 UTC.
[[nodiscard]] bool SetFileTimes(const std::string& path, std::int64_t access, std::int64_t write);

// A file's last access time, in seconds since 1970-01-01 UTC; none when it cannot be read.
[[nodiscard]] std::optional<std::int64_t> AccessTimeOf(const std::string& path);

}  // namespace tarvil::test
