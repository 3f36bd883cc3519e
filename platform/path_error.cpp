// ErrorFromPathFailure: one stat of the containing directory decides between codes 2 and 3.
#include "platform/path_error.h"

#include <sys/stat.h>

#include <cerrno>

namespace platform {

DWORD ErrorFromPathFailure(const std::string& native_path, int error_number) {
  if (error_number != ENOENT) return ErrorFromErrno(error_number);
  const std::size_t separator = native_path.find_last_of('/');
  if (separator == std::string::npos || separator == 0) return ERROR_FILE_NOT_FOUND;
  const std::string directory = native_path.substr(0, separator);
  struct stat status {};
  if (::stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return ERROR_PATH_NOT_FOUND;
  }
  return ERROR_FILE_NOT_FOUND;
}

}  // namespace platform
