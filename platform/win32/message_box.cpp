// MessageBoxW on Windows: the modal box, and the same line on standard error as on Linux, so
// that scripts and logs see every message too.
#include "platform/message_box.h"

#include <string>

#include "platform/code_page.h"
#include "platform/win32/console_handles.h"
#include "platform/win32/windows_api.h"

namespace platform {

int MessageBoxW(const void* window, std::u16string_view text, std::u16string_view caption,
                unsigned type) {
  std::u16string line(caption);
  line += u": ";
  line += text;
  line += u"\n";
  if (win32::IsConsole(win32::StandardStream::kError)) {
    (void)win32::WriteConsoleText(win32::StandardStream::kError, line);
  } else {
    (void)win32::WriteBytes(win32::StandardStream::kError, WideCharToMultiByte(CP_ACP, line));
  }
  // Without a desktop (a service, a session without a window station) the call returns at once.
  const std::wstring wide_text(text.begin(), text.end());
  const std::wstring wide_caption(caption.begin(), caption.end());
  return ::MessageBoxW(static_cast<HWND>(const_cast<void*>(window)), wide_text.c_str(),
                       wide_caption.c_str(), type);
}

}  // namespace platform
