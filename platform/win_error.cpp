// The errno to Windows error code table.
#include "platform/win_error.h"

#include <cerrno>

namespace platform {
namespace {

struct ErrnoRow {
  int error_number;
  DWORD code;
};

// Nearest Windows meaning of each errno a file open, stat, read or write can give on Linux.
constexpr ErrnoRow kErrnoRows[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},   // the file itself is missing
    {ENOTDIR, ERROR_PATH_NOT_FOUND},  // a directory in the path is missing or a file
    {EACCES, ERROR_ACCESS_DENIED},    // no permission
    {EPERM, ERROR_ACCESS_DENIED},     // not permitted
    {EISDIR, ERROR_ACCESS_DENIED},    // a directory where a file is needed
    {EROFS, ERROR_WRITE_PROTECT},     // read-only file system
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME},  // too many symbolic links
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EIO, ERROR_READ_FAULT},
    {ENOSPC, ERROR_DISK_FULL},
    {EEXIST, ERROR_FILE_EXISTS},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {EBUSY, ERROR_SHARING_VIOLATION},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {ENXIO, ERROR_FILE_NOT_FOUND},  // a device or socket with nothing behind it
    {ENODEV, ERROR_FILE_NOT_FOUND},
    {EOVERFLOW, ERROR_FILE_INVALID},
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
};

}  // namespace

DWORD ErrorFromErrno(int error_number) {
  for (const ErrnoRow& row : kErrnoRows) {
    if (row.error_number == error_number) return row.code;
  }
  return ERROR_INVALID_FUNCTION;
}

}  // namespace platform
