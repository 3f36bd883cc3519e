// MessageBoxW: every message goes to standard error, and on Windows into the modal box too.
#pragma once

#include <string_view>

namespace platform {

inline constexpr unsigned MB_OK = 0;
inline constexpr int IDOK = 1;

// Writes "<caption>: <text>\n" to standard error, at once and unbuffered (UTF-8, or UTF-16 on a
// Windows console). On Linux it then returns IDOK as if the user had pressed OK, and `window` is
// unused. On Windows it then shows the modal box owned by `window` and returns its answer; where
// no person can see the desktop (a service, a remote shell) the box is left out and IDOK comes at
// once, so that no run without a person in front of it waits for a click.
int MessageBoxW(const void* window, std::u16string_view text, std::u16string_view caption,
                unsigned type);

}  // namespace platform
