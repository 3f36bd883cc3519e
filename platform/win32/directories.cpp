// Directories on Windows: FindFirstFileExW and FindNextFileW, GetFileType and
// GetFileInformationByHandle for what a link leads to, and the volume serial number and file
// index of the latter for the identity.
#include "platform/directories.h"

#include <cstdint>
#include <cwchar>
#include <string>

#include "platform/file_attributes.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

HANDLE Listing(const FindHandle& handle) { return win32::HandleOf(handle.Native()); }

bool IsDotEntry(const wchar_t* name) {
  return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0;
}

// Windows' record as the walk reads it: a regular file carries none of the three kind bits.
void TakeEntry(const ::WIN32_FIND_DATAW& found, WIN32_FIND_DATAW& data) {
  data.dwFileAttributes =
      found.dwFileAttributes &
      (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE);
  if (data.dwFileAttributes == 0) data.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
  const bool regular =
      (found.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
  data.nFileSizeHigh = regular ? found.nFileSizeHigh : 0;
  data.nFileSizeLow = regular ? found.nFileSizeLow : 0;
  const wchar_t* name = found.cFileName;
  data.cFileName.assign(name, name + std::wcslen(name));
}

}  // namespace

void FindHandle::Close() {
  if (handle_ == kNone) return;
  ::FindClose(win32::HandleOf(handle_));
  handle_ = kNone;
}

DWORD FindFirstFileW(std::u16string_view directory, FindSizes sizes, FindHandle& handle,
                     WIN32_FIND_DATAW& data) {
  handle = FindHandle();
  const std::u16string pattern = JoinPath(directory, u"*");
  ::WIN32_FIND_DATAW found{};
  const HANDLE listing =
      ::FindFirstFileExW(win32::WidePath(pattern).c_str(), FindExInfoBasic, &found,
                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (listing == INVALID_HANDLE_VALUE) {
    const DWORD error = win32::LastError();
    // The root of a drive has no "." entry: nothing matched means nothing is there.
    return error == ERROR_FILE_NOT_FOUND ? ERROR_NO_MORE_FILES : error;
  }
  handle = FindHandle::FromNative(reinterpret_cast<std::intptr_t>(listing));
  handle.SetSizes(sizes);  // given with every entry anyway
  if (!IsDotEntry(found.cFileName)) {
    TakeEntry(found, data);
    return ERROR_SUCCESS;
  }
  const DWORD error = FindNextFileW(handle, data);
  if (error != ERROR_SUCCESS) handle = FindHandle();
  return error;
}

DWORD FindNextFileW(FindHandle& handle, WIN32_FIND_DATAW& data) {
  ::WIN32_FIND_DATAW found{};
  do {
    if (!::FindNextFileW(Listing(handle), &found)) return win32::LastError();
  } while (IsDotEntry(found.cFileName));
  TakeEntry(found, data);
  return ERROR_SUCCESS;
}

DWORD FindLinkTarget(std::u16string_view path, WIN32_FIND_DATAW& data) {
  // Opening follows the link; FILE_FLAG_BACKUP_SEMANTICS opens a directory too, and no access
  // is asked, only the kind and the information.
  const HANDLE file = ::CreateFileW(win32::WidePath(path).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return win32::LastError();
  ::BY_HANDLE_FILE_INFORMATION information{};
  const bool disk = ::GetFileType(file) == FILE_TYPE_DISK;
  const bool known = !disk || ::GetFileInformationByHandle(file, &information) != 0;
  const DWORD error = known ? ERROR_SUCCESS : win32::LastError();
  ::CloseHandle(file);
  if (!known) return error;
  data.nFileSizeHigh = data.nFileSizeLow = 0;
  if (!disk) {
    data.dwFileAttributes = FILE_ATTRIBUTE_DEVICE;  // a pipe or a character device
  } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
  } else {
    data.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    data.nFileSizeHigh = information.nFileSizeHigh;
    data.nFileSizeLow = information.nFileSizeLow;
  }
  return ERROR_SUCCESS;
}

DWORD GetFileIdentity(std::u16string_view path, FileIdentity& identity) {
  // FILE_FLAG_BACKUP_SEMANTICS opens a directory; no access is asked, only its information.
  const HANDLE file = ::CreateFileW(win32::WidePath(path).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return win32::LastError();
  ::BY_HANDLE_FILE_INFORMATION information{};
  const bool known = ::GetFileInformationByHandle(file, &information) != 0;
  const DWORD error = known ? ERROR_SUCCESS : win32::LastError();
  ::CloseHandle(file);
  if (!known) return error;
  identity.volume = information.dwVolumeSerialNumber;
  identity.index =
      static_cast<ULONGLONG>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
  return ERROR_SUCCESS;
}

std::u16string JoinPath(std::u16string_view directory, std::u16string_view name) {
  std::u16string path(directory);
  if (!path.empty() && path.back() != u'\\' && path.back() != u'/' && path.back() != u':') {
    path.push_back(u'\\');
  }
  path.append(name);
  return path;
}

}  // namespace platform
