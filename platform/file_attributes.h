// File attributes and times: GetFileAttributesExW and FileTimeToSystemTime.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/files.h"
#include "platform/win_error.h"
#include "platform/win_types.h"

namespace platform {

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x40;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
inline constexpr DWORD FILE_ATTRIBUTE_COMPRESSED = 0x800;
inline constexpr DWORD FILE_ATTRIBUTE_OFFLINE = 0x1000;
inline constexpr DWORD FILE_ATTRIBUTE_ENCRYPTED = 0x4000;

// 100-nanosecond intervals since 1601-01-01 0:00:00 UTC.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;      // 1 = January
  WORD wDayOfWeek;  // 0 = Sunday
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

struct WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
};

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard };

// Queries a file or directory by its program path; ERROR_SUCCESS, or the error code: a missing
// file gives ERROR_FILE_NOT_FOUND, a missing directory on the way ERROR_PATH_NOT_FOUND.
//
// What the facts mean on each system is the implementation's: see the notes beside it (on
// Linux, platform/posix/linux_file_facts.h).
[[nodiscard]] DWORD GetFileAttributesExW(std::u16string_view path, GET_FILEEX_INFO_LEVELS level,
                                         WIN32_FILE_ATTRIBUTE_DATA& data);

// The same facts of the file `file` holds open, opened by `path`: where the system gives the
// same facts for an open file as for its path (Linux, whose queries by path follow links as
// the open did), they are asked of the open file, so the path is not looked up again; elsewhere
// (Windows, whose query by path does not follow a link) of the path.
[[nodiscard]] DWORD GetOpenFileAttributes(const File& file, std::u16string_view path,
                                          WIN32_FILE_ATTRIBUTE_DATA& data);

// Splits a time into its calendar fields (proleptic Gregorian, UTC). ERROR_INVALID_PARAMETER,
// leaving the record as it was, for a time with its top bit set, as on Windows.
[[nodiscard]] DWORD FileTimeToSystemTime(const FILETIME& time, SYSTEMTIME& system_time);

// Seconds from 1601-01-01, where a FILETIME counts from, to 1970-01-01, where Unix times and the
// PE format's time stamps count from.
inline constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;

// A Unix time as a FILETIME; times before 1601 become 1601-01-01 0:00:00, times past the last
// convertible FILETIME become that one.
[[nodiscard]] FILETIME FileTimeFromUnixTime(std::int64_t seconds, std::uint32_t nanoseconds);

}  // namespace platform
