// BaseName: a backward scan for either separator.
#include "report/base_name.h"

namespace tarvil {

std::u16string BaseName(std::u16string_view path) {
  const std::size_t separator = path.find_last_of(u"\\/");
  if (separator == std::u16string_view::npos) return std::u16string(path);
  return std::u16string(path.substr(separator + 1));
}

}  // namespace tarvil
