// MessageBoxW for a console system: the message goes to standard error instead of a window.
#pragma once

#include <string_view>

namespace platform {

inline constexpr unsigned MB_OK = 0;
inline constexpr int IDOK = 1;

// Writes "<caption>: <text>\n" to standard error in UTF-8, at once and unbuffered, and returns
// IDOK as if the user had pressed OK. There is no window to own the box, so `window` is unused.
int MessageBoxW(const void* window, std::u16string_view text, std::u16string_view caption,
                unsigned type);

}  // namespace platform
