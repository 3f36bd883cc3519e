// BaseName: the part of a path after its last separator, which names the report and its files.
#pragma once

#include <string>
#include <string_view>

namespace tarvil {

// The characters after the last "\" or "/" of `path`; the whole path when it has neither, and
// empty when it ends in one. A drive prefix's colon is not a separator, so "D:app.exe" stays whole.
[[nodiscard]] std::u16string BaseName(std::u16string_view path);

}  // namespace tarvil
