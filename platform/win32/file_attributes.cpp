// File attributes and times on Windows: the system's own calls, their records copied field by
// field into the program's.
#include "platform/file_attributes.h"

#include "platform/win32/windows_api.h"

namespace platform {
namespace {

FILETIME FromSystem(const ::FILETIME& time) { return {time.dwLowDateTime, time.dwHighDateTime}; }

}  // namespace

DWORD GetFileAttributesExW(std::u16string_view path, GET_FILEEX_INFO_LEVELS /*level*/,
                           WIN32_FILE_ATTRIBUTE_DATA& data) {
  ::WIN32_FILE_ATTRIBUTE_DATA system{};
  if (!::GetFileAttributesExW(win32::WidePath(path).c_str(), ::GetFileExInfoStandard, &system)) {
    return win32::LastError();
  }
  data.dwFileAttributes = system.dwFileAttributes;
  data.ftCreationTime = FromSystem(system.ftCreationTime);
  data.ftLastAccessTime = FromSystem(system.ftLastAccessTime);
  data.ftLastWriteTime = FromSystem(system.ftLastWriteTime);
  data.nFileSizeHigh = system.nFileSizeHigh;
  data.nFileSizeLow = system.nFileSizeLow;
  return ERROR_SUCCESS;
}

DWORD GetOpenFileAttributes(const File& /*file*/, std::u16string_view path,
                            WIN32_FILE_ATTRIBUTE_DATA& data) {
  return GetFileAttributesExW(path, GetFileExInfoStandard, data);
}

DWORD FileTimeToSystemTime(const FILETIME& time, SYSTEMTIME& system_time) {
  const ::FILETIME system{time.dwLowDateTime, time.dwHighDateTime};
  ::SYSTEMTIME fields{};
  if (!::FileTimeToSystemTime(&system, &fields)) return win32::LastError();
  system_time = {fields.wYear, fields.wMonth,  fields.wDayOfWeek, fields.wDay,
                 fields.wHour, fields.wMinute, fields.wSecond,    fields.wMilliseconds};
  return ERROR_SUCCESS;
}

}  // namespace platform
