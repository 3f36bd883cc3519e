// The standard handles on Windows: console or not, and whole writes to either.
#include "platform/win32/console_handles.h"

#include <algorithm>
#include <string>

#include "platform/win32/windows_api.h"

namespace platform::win32 {
namespace {

HANDLE HandleOf(StandardStream stream) {
  return ::GetStdHandle(stream == StandardStream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

// WriteConsoleW writes in pieces of a few thousand units; a surrogate pair is never split.
constexpr std::size_t kConsolePiece = 8192;

}  // namespace

bool IsConsole(StandardStream stream) {
  ::DWORD mode = 0;
  return ::GetConsoleMode(HandleOf(stream), &mode) != 0;
}

std::uint32_t WriteBytes(StandardStream stream, std::string_view bytes) {
  const HANDLE handle = HandleOf(stream);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  while (!bytes.empty()) {
    const auto count = static_cast<::DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    ::DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), count, &written, nullptr)) {
      // A pipe whose reader has gone says ERROR_NO_DATA here, or ERROR_PIPE_NOT_CONNECTED (a
      // Linux pipe under Wine); the program treats both as Linux's EPIPE: the reader wants
      // nothing more.
      const std::uint32_t error = LastError();
      return error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED ? ERROR_BROKEN_PIPE
                                                                         : error;
    }
    if (written == 0) return ERROR_WRITE_FAULT;
    bytes.remove_prefix(written);
  }
  return ERROR_SUCCESS;
}

std::uint32_t WriteConsoleText(StandardStream stream, std::u16string_view text) {
  const HANDLE handle = HandleOf(stream);
  std::wstring piece;
  while (!text.empty()) {
    std::size_t count = std::min(text.size(), kConsolePiece);
    if (count < text.size() && text[count - 1] >= 0xD800 && text[count - 1] <= 0xDBFF) --count;
    piece.assign(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(count));
    const wchar_t* next = piece.data();
    std::size_t left = piece.size();
    while (left > 0) {
      ::DWORD written = 0;
      if (!::WriteConsoleW(handle, next, static_cast<::DWORD>(left), &written, nullptr)) {
        return LastError();
      }
      if (written == 0) return ERROR_WRITE_FAULT;
      next += written;
      left -= written;
    }
    text.remove_prefix(count);
  }
  return ERROR_SUCCESS;
}

}  // namespace platform::win32
