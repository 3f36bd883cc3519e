// Standard output and standard error on Windows: the program's own UTF-8 lines, shown on a
// console as the characters they encode; standard input as bytes.
#include "platform/console.h"

#include <algorithm>

#include "platform/code_page.h"
#include "platform/win32/console_handles.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

DWORD Write(win32::StandardStream stream, std::string_view bytes) {
  if (win32::IsConsole(stream)) {
    return win32::WriteConsoleText(stream, MultiByteToWideChar(CP_ACP, bytes));
  }
  return win32::WriteBytes(stream, bytes);
}

}  // namespace

DWORD WriteStandardOutput(std::string_view bytes) {
  return Write(win32::StandardStream::kOutput, bytes);
}

DWORD WriteStandardError(std::string_view bytes) {
  return Write(win32::StandardStream::kError, bytes);
}

bool StandardErrorIsTerminal() { return win32::IsConsole(win32::StandardStream::kError); }

DWORD ReadStandardInput(std::uint8_t* buffer, std::size_t size, std::size_t& read) {
  read = 0;
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  ::DWORD got = 0;
  if (!::ReadFile(input, buffer, static_cast<::DWORD>(std::min<std::size_t>(size, 1u << 30)), &got,
                  nullptr)) {
    // A pipe whose writer has closed its end says so instead of giving 0 bytes.
    const DWORD error = win32::LastError();
    return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ? ERROR_SUCCESS : error;
  }
  read = got;
  return ERROR_SUCCESS;
}

}  // namespace platform
