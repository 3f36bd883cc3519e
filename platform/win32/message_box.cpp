// MessageBoxW on Windows: the modal box, and the same line on standard error as on Linux, so
// that scripts and logs see every message too.
#include "platform/message_box.h"

#include <string>

#include "platform/code_page.h"
#include "platform/win32/console_handles.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

// Whether the process's window station shows anything to a person. A service, a scheduled task
// or a remote shell without a desktop has an invisible one, where a box would wait for a click
// that never comes and hold every run of a batch; the line on standard error says it all there.
// When the station cannot be asked, the box is shown.
bool HasVisibleDesktop() {
  const HWINSTA station = ::GetProcessWindowStation();
  if (station == nullptr) return false;
  USEROBJECTFLAGS flags{};
  ::DWORD needed = 0;
  if (!::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed)) return true;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace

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
  if (!HasVisibleDesktop()) return IDOK;
  const std::wstring wide_text(text.begin(), text.end());
  const std::wstring wide_caption(caption.begin(), caption.end());
  return ::MessageBoxW(static_cast<HWND>(const_cast<void*>(window)), wide_text.c_str(),
                       wide_caption.c_str(), type);
}

}  // namespace platform
