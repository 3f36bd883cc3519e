// The heading line of the resource listing, which the writers also measure it against.
#pragma once

#include <string_view>

namespace tarvil {

// A listing of exactly this length holds no resource.
inline constexpr std::u16string_view kResourceTitleLine =
    u"TAG_START_TITLEResource Information:TAG_END_TITLE\n";
static_assert(kResourceTitleLine.size() == 50);

}  // namespace tarvil
