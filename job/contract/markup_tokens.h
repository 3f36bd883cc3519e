// The six markup tokens that dumpers write around headings and facts, rendered by the writers.
#pragma once

#include <string_view>

namespace tarvil {

inline constexpr std::u16string_view kTagStartTitle = u"TAG_START_TITLE";
inline constexpr std::u16string_view kTagEndTitle = u"TAG_END_TITLE";
inline constexpr std::u16string_view kTagStartBold = u"TAG_START_BOLD";
inline constexpr std::u16string_view kTagEndBold = u"TAG_END_BOLD";
inline constexpr std::u16string_view kTagStartText = u"TAG_START_TEXT";
inline constexpr std::u16string_view kTagEndText = u"TAG_END_TEXT";

}  // namespace tarvil
