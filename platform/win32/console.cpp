// Standard output and standard error on Windows: the program's own UTF-8 lines, shown on a
// console as the characters they encode.
#include "platform/console.h"

#include "platform/code_page.h"
#include "platform/win32/console_handles.h"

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

}  // namespace platform
