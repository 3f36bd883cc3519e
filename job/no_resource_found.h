// The writers' closing line of a resource listing that found the file loadable but empty.
#pragma once

#include <string_view>

#include "resources/resource_dumper.h"
#include "resources/resource_title.h"

namespace tarvil {

inline constexpr std::u16string_view kNoResourceFoundLine =
    u"TAG_START_TEXTNo Resource Found.TAG_END_TEXT";

// Adds kNoResourceFoundLine (with no line end) to the dumper's own text when that text is
// exactly as long as the heading line. Only the length is compared; an empty text, from a file
// that could not be loaded, stays empty.
void AppendNoResourceFoundWhenEmpty(ResourceDumper& resources);

}  // namespace tarvil
