// The ANSI code page on Windows: MultiByteToWideChar with CP_ACP, as Windows programs read text.
#include "platform/code_page.h"

#include <climits>

#include "platform/win32/windows_api.h"

namespace platform {

bool AnsiCodePageToWide(std::string_view bytes, std::u16string& text) {
  text.clear();
  if (bytes.empty()) return true;
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const int length = static_cast<int>(bytes.size());
  // Without MB_ERR_INVALID_CHARS: a byte the code page does not define becomes its default
  // character, as the system's own readers of such text show it.
  const int units = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, nullptr, 0);
  if (units <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  if (::MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, wide.data(), units) != units) {
    return false;
  }
  text.assign(wide.begin(), wide.end());
  return true;
}

}  // namespace platform
