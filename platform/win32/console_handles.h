// The standard handles on Windows: a console gets UTF-16 through WriteConsoleW, anything else
// (a file, a pipe) the program's UTF-8 bytes as they are, in binary: line feeds stay line feeds.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::win32 {

enum class StandardStream { kOutput, kError };

// Whether the stream is a console.
[[nodiscard]] bool IsConsole(StandardStream stream);

// Writes all of `bytes` to the stream with WriteFile; the Windows code of a failure.
[[nodiscard]] std::uint32_t WriteBytes(StandardStream stream, std::string_view bytes);

// Writes all of `text` to the console with WriteConsoleW; the Windows code of a failure.
[[nodiscard]] std::uint32_t WriteConsoleText(StandardStream stream, std::u16string_view text);

}  // namespace platform::win32
