// The texts the scan gives beside the Windows error codes of a file that could not be read.
#pragma once

#include <string_view>

#include "platform/win_types.h"

namespace tarvil {

// The system's own text of a code that the platform layer gives, from one table, so that both
// builds write the same object for the same failure; a code the table lacks has a fixed text.
[[nodiscard]] std::u16string_view ErrorText(platform::DWORD code);

}  // namespace tarvil
