// EscapeHtml: keeps text from the examined file from turning into markup on the HTML page.
#pragma once

#include <string>
#include <string_view>

namespace tarvil {

// `text` with each "&", "<" and ">" replaced by its character reference; nothing else changes.
// The markup tokens hold none of the three, so they survive for the rendering.
[[nodiscard]] std::u16string EscapeHtml(std::u16string_view text);

}  // namespace tarvil
