// The one table that turns errno values of Linux into the Windows codes every message shows.
#pragma once

#include <string_view>

#include "platform/win_error.h"

namespace platform {

// The Windows code nearest to an errno value; see the table in errno_codes.cpp.
[[nodiscard]] DWORD ErrorFromErrno(int error_number);

// The same for a call that failed on `native_path`. Linux says ENOENT both for a missing file
// and for a missing directory on its way; Windows tells them apart (2 and 3), so ENOENT looks at
// the directory that should hold the file. A socket or an unbacked device is there but cannot be
// opened, which Windows calls access denied.
[[nodiscard]] DWORD ErrorFromPathErrno(int error_number, std::string_view native_path);

}  // namespace platform
