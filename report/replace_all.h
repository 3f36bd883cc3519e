// ReplaceAll: replaces a token until none is left, also where a replacement forms a new one.
#pragma once

#include <string>
#include <string_view>

namespace tarvil {

// The text with every occurrence of `token` replaced, exactly as if the leftmost occurrence were
// replaced and the search restarted at the beginning until none is left: an occurrence that a
// replacement forms together with the text before or after it is replaced too. It runs in one
// pass, in time linear in the length of the text and of the replacements made.
// `token` must not be empty and `replacement` must not contain it.
[[nodiscard]] std::u16string ReplaceAll(std::u16string text, std::u16string_view token,
                                        std::u16string_view replacement);

}  // namespace tarvil
