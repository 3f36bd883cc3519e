// Directories on Linux: opendir and readdir, an entry's kind from the listing (or fstatat where
// it has none, or where its size is wanted), stat for what a link leads to and the identity.
#include "platform/directories.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/code_page.h"
#include "platform/file_attributes.h"
#include "platform/posix/errno_codes.h"

namespace platform {
namespace {

// The native value is the DIR pointer that FindFirstFileW stored as an integer.
DIR* Listing(const FindHandle& handle) { return reinterpret_cast<DIR*>(handle.Native()); }

// The attributes of an entry as the walk reads them; see WIN32_FIND_DATAW.
DWORD AttributesOf(mode_t mode) {
  if (S_ISDIR(mode)) return FILE_ATTRIBUTE_DIRECTORY;
  // Seen only for entries of a listing: FindLinkTarget asks stat, which follows links and so never
  // reports one.
  if (S_ISLNK(mode)) return FILE_ATTRIBUTE_REPARSE_POINT;
  if (S_ISREG(mode)) return FILE_ATTRIBUTE_NORMAL;
  return FILE_ATTRIBUTE_DEVICE;
}

}  // namespace

void FindHandle::Close() {
  // Resetting the handle below makes a second call do nothing, where a second closedir on the same
  // pointer would be undefined.
  if (handle_ == kNone) return;
  ::closedir(reinterpret_cast<DIR*>(handle_));
  handle_ = kNone;
}

DWORD FindFirstFileW(std::u16string_view directory, FindSizes sizes, FindHandle& handle,
                     WIN32_FIND_DATAW& data) {
  handle = FindHandle();
  const std::string native = WideCharToMultiByte(CP_ACP, directory);
  // O_DIRECTORY makes the open of anything else fail with ENOTDIR, so a FIFO cannot block here.
  const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error_number = errno;
    return error_number == ENOTDIR ? ERROR_DIRECTORY : ErrorFromPathErrno(error_number, native);
  }
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    // Saved first, since close may overwrite errno.
    const int error_number = errno;
    ::close(fd);
    return ErrorFromErrno(error_number);
  }
  // From here closedir releases both the stream and its descriptor, so fd must not be closed
  // separately.
  handle = FindHandle::FromNative(reinterpret_cast<std::intptr_t>(listing));
  // Set before the first read, because FindNextFileW consults it for each entry.
  handle.SetSizes(sizes);
  const DWORD error = FindNextFileW(handle, data);
  // A directory holding only "." and ".." ends here too, with ERROR_NO_MORE_FILES and no open
  // handle.
  if (error != ERROR_SUCCESS) handle = FindHandle();
  return error;
}

DWORD FindNextFileW(FindHandle& handle, WIN32_FIND_DATAW& data) {
  DIR* listing = Listing(handle);
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared on every turn because a vanished entry leaves ENOENT behind.
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) return errno == 0 ? ERROR_NO_MORE_FILES : ErrorFromErrno(errno);
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    // Stays zero for entries that are not asked about, so no size of an earlier entry remains.
    data.nFileSizeHigh = data.nFileSizeLow = 0;
    // The listing's own type saves a question per entry where no size is wanted of it.
    const bool ask = entry->d_type == DT_UNKNOWN ||
                     (entry->d_type == DT_REG && handle.Sizes() == FindSizes::kWanted);
    if (!ask) {
      data.dwFileAttributes = AttributesOf(static_cast<mode_t>(DTTOIF(entry->d_type)));
    } else {
      struct stat status {};
      if (::fstatat(::dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        // Gone between the listing and the question: nothing is left to walk there.
        if (errno == ENOENT) continue;
        return ErrorFromErrno(errno);
      }
      data.dwFileAttributes = AttributesOf(status.st_mode);
      const auto size = S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : 0;
      // A size of 5 GiB (0x140000000) gives high 1 and low 0x40000000.
      data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
      data.nFileSizeLow = static_cast<DWORD>(size);
    }
    data.cFileName = ArgumentToWide(entry->d_name);
    return ERROR_SUCCESS;
  }
}

DWORD FindLinkTarget(std::u16string_view path, WIN32_FIND_DATAW& data) {
  const std::string native = WideCharToMultiByte(CP_ACP, path);
  struct stat status {};
  // stat follows links, so a dangling link in an existing directory gives ERROR_FILE_NOT_FOUND.
  if (::stat(native.c_str(), &status) != 0) return ErrorFromPathErrno(errno, native);
  data.dwFileAttributes = AttributesOf(status.st_mode);
  const auto size = S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : 0;
  data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(size);
  return ERROR_SUCCESS;
}

DWORD GetFileIdentity(std::u16string_view path, FileIdentity& identity) {
  const std::string native = WideCharToMultiByte(CP_ACP, path);
  struct stat status {};
  if (::stat(native.c_str(), &status) != 0) return ErrorFromPathErrno(errno, native);
  // Device and inode together name a file: hard links and symbolic links to it give the same pair,
  // while an inode number alone may repeat on another file system.
  identity.volume = static_cast<ULONGLONG>(status.st_dev);
  identity.index = static_cast<ULONGLONG>(status.st_ino);
  return ERROR_SUCCESS;
}

std::u16string JoinPath(std::u16string_view directory, std::u16string_view name) {
  std::u16string path(directory);
  // "/" and "etc" give "/etc" without a doubled slash; an empty directory gives the bare name,
  // which stays relative.
  if (!path.empty() && path.back() != u'/') path.push_back(u'/');
  path.append(name);
  return path;
}

}  // namespace platform
