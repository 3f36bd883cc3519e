// The Windows code for a path that cannot be opened, telling a missing directory from a missing
// file.
#pragma once

#include <string>

#include "platform/win_error.h"

namespace platform {

// ErrorFromErrno, except that a missing entry (ENOENT) whose directory is missing too gives
// ERROR_PATH_NOT_FOUND, as Windows does, instead of ERROR_FILE_NOT_FOUND. `native_path` is the
// path as passed to the failing call.
[[nodiscard]] DWORD ErrorFromPathFailure(const std::string& native_path, int error_number);

}  // namespace platform
