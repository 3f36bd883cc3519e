// File attributes, times and sizes: GetFileAttributesExW, GetFileSizeEx and FileTimeToSystemTime.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/file_mapping.h"
#include "platform/win_error.h"
#include "platform/win_types.h"

namespace platform {

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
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
// The attribute word is the file's "system.ntfs_attrib" extended attribute where it has one (a
// file on an NTFS volume mounted with ntfs-3g); otherwise it is derived (DeriveFileAttributes).
// The creation time is the birth time where the file system records one, else the status
// change time; last access is atime, last write mtime.
[[nodiscard]] DWORD GetFileAttributesExW(std::u16string_view path, GET_FILEEX_INFO_LEVELS level,
                                         WIN32_FILE_ATTRIBUTE_DATA& data);

// What the attribute word is derived from on a file system without NTFS attributes.
struct NativeFileFacts {
  bool owner_can_write = false;
  bool dot_name = false;  // the base name begins with "." (and is neither "." nor "..")
  bool regular_file = false;
  bool directory = false;
  bool compressed = false;  // as statx reports it
  bool encrypted = false;
};

// READONLY without the owner's write permission, HIDDEN for a dot name, ARCHIVE for a regular
// file, COMPRESSED and ENCRYPTED as reported, DIRECTORY for a directory, and NORMAL only when
// none of READONLY, HIDDEN, ARCHIVE, COMPRESSED and ENCRYPTED is set. SYSTEM and OFFLINE have no
// meaning here and are never set.
[[nodiscard]] DWORD DeriveFileAttributes(const NativeFileFacts& facts);

// The size of an open file; ERROR_SUCCESS, or the error code.
[[nodiscard]] DWORD GetFileSizeEx(const UniqueFd& file, std::int64_t& size);

// Splits a time into its calendar fields (proleptic Gregorian, UTC). False, leaving the record
// as it was, for a time with its top bit set, as on Windows.
[[nodiscard]] bool FileTimeToSystemTime(const FILETIME& time, SYSTEMTIME& system_time);

// A Unix time as a FILETIME; times before 1601 become 1601-01-01 0:00:00, times past the last
// convertible FILETIME become that one.
[[nodiscard]] FILETIME FileTimeFromUnixTime(std::int64_t seconds, std::uint32_t nanoseconds);

}  // namespace platform
