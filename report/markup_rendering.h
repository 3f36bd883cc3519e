// The rendering of the six markup tokens, as plain text or as HTML.
#pragma once

#include <string>

namespace tarvil {

// Headings lose their tokens; facts and item headings get one blank on each side.
[[nodiscard]] std::u16string RenderAsText(std::u16string report);

// Facts become list items, item headings bold, and each heading closes the list before it
// and opens the next one.
[[nodiscard]] std::u16string RenderAsHtml(std::u16string report);

}  // namespace tarvil
