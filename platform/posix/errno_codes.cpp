// The errno to Windows error code table.
#include "platform/posix/errno_codes.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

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
    {EDQUOT, ERROR_DISK_FULL},
    {EFBIG, ERROR_FILE_TOO_LARGE},  // past the file size limit (ulimit -f) or the file system's
    {EPIPE, ERROR_BROKEN_PIPE},     // the reader of a pipe has gone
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

DWORD ErrorFromPathErrno(int error_number, std::string_view native_path) {
  if (error_number == ENXIO || error_number == ENODEV) {
    // A socket, or a device with nothing behind it: a file that is there but cannot be
    // opened, as a FIFO or a directory.
    struct stat status {};
    const std::string path(native_path);
    if (::stat(path.c_str(), &status) == 0) return ERROR_ACCESS_DENIED;
    return ErrorFromErrno(error_number);
  }
  if (error_number != ENOENT) return ErrorFromErrno(error_number);
  while (native_path.size() > 1 && native_path.back() == '/') native_path.remove_suffix(1);
  const std::size_t slash = native_path.rfind('/');
  if (slash == std::string_view::npos) return ERROR_FILE_NOT_FOUND;  // in the current directory
  const std::string parent(slash == 0 ? std::string_view("/") : native_path.substr(0, slash));
  struct stat status {};
  if (::stat(parent.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return ERROR_PATH_NOT_FOUND;
  }
  return ERROR_FILE_NOT_FOUND;
}

}  // namespace platform
