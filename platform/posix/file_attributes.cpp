// File attributes and times on Linux: statx, the ntfs-3g attribute word, our own calendar.
#include "platform/file_attributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "platform/code_page.h"
#include "platform/posix/errno_codes.h"
#include "platform/posix/linux_file_facts.h"

namespace platform {
namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kTicksPerDay = kTicksPerSecond * 86'400;
// Days from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kDaysFrom1601To1970 = 134'774;

// The base name of a native path: the last component, trailing slashes ignored.
std::string_view BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

FILETIME FileTimeFromStatx(const struct statx_timestamp& time) {
  return FileTimeFromUnixTime(time.tv_sec, time.tv_nsec);
}

}  // namespace

DWORD DeriveFileAttributes(const NativeFileFacts& facts) {
  DWORD attributes = 0;
  if (!facts.owner_can_write) attributes |= FILE_ATTRIBUTE_READONLY;
  if (facts.dot_name) attributes |= FILE_ATTRIBUTE_HIDDEN;
  if (facts.regular_file) attributes |= FILE_ATTRIBUTE_ARCHIVE;
  if (facts.compressed) attributes |= FILE_ATTRIBUTE_COMPRESSED;
  if (facts.encrypted) attributes |= FILE_ATTRIBUTE_ENCRYPTED;
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  if (facts.directory) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  return attributes;
}

namespace {

// The facts of a statx record and of the ntfs-3g attribute word, `ntfs_length` bytes of it
// found (anything but 4: none), for the file named `native`.
void FillAttributeData(const struct statx& status, const std::uint8_t (&ntfs_attributes)[4],
                       ssize_t ntfs_length, std::string_view native,
                       WIN32_FILE_ATTRIBUTE_DATA& data) {
  if (ntfs_length == static_cast<ssize_t>(sizeof ntfs_attributes)) {
    data.dwFileAttributes =
        static_cast<DWORD>(ntfs_attributes[0]) | static_cast<DWORD>(ntfs_attributes[1]) << 8 |
        static_cast<DWORD>(ntfs_attributes[2]) << 16 | static_cast<DWORD>(ntfs_attributes[3]) << 24;
  } else {
    const std::string_view base_name = BaseName(native);
    NativeFileFacts facts;
    facts.owner_can_write = (status.stx_mode & S_IWUSR) != 0;
    facts.dot_name = base_name.starts_with('.') && base_name != "." && base_name != "..";
    facts.regular_file = S_ISREG(status.stx_mode);
    facts.directory = S_ISDIR(status.stx_mode);
    facts.compressed =
        (status.stx_attributes_mask & status.stx_attributes & STATX_ATTR_COMPRESSED) != 0;
    facts.encrypted =
        (status.stx_attributes_mask & status.stx_attributes & STATX_ATTR_ENCRYPTED) != 0;
    data.dwFileAttributes = DeriveFileAttributes(facts);
  }

  data.ftCreationTime =
      FileTimeFromStatx((status.stx_mask & STATX_BTIME) != 0 ? status.stx_btime : status.stx_ctime);
  data.ftLastAccessTime = FileTimeFromStatx(status.stx_atime);
  data.ftLastWriteTime = FileTimeFromStatx(status.stx_mtime);
  data.nFileSizeHigh = static_cast<DWORD>(status.stx_size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(status.stx_size);
}

}  // namespace

DWORD GetFileAttributesExW(std::u16string_view path, GET_FILEEX_INFO_LEVELS /*level*/,
                           WIN32_FILE_ATTRIBUTE_DATA& data) {
  const std::string native = WideCharToMultiByte(CP_ACP, path);
  struct statx status {};
  if (::statx(AT_FDCWD, native.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME,
              &status) != 0) {
    const int error_number = errno;
    return ErrorFromPathErrno(error_number, native);
  }
  std::uint8_t ntfs_attributes[4] = {};
  const ssize_t ntfs_length =
      ::getxattr(native.c_str(), "system.ntfs_attrib", ntfs_attributes, sizeof ntfs_attributes);
  FillAttributeData(status, ntfs_attributes, ntfs_length, native, data);
  return ERROR_SUCCESS;
}

DWORD GetOpenFileAttributes(const File& file, std::u16string_view path,
                            WIN32_FILE_ATTRIBUTE_DATA& data) {
  const int fd = static_cast<int>(file.Native());
  struct statx status {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME,
              &status) != 0) {
    return ErrorFromErrno(errno);
  }
  std::uint8_t ntfs_attributes[4] = {};
  const ssize_t ntfs_length =
      ::fgetxattr(fd, "system.ntfs_attrib", ntfs_attributes, sizeof ntfs_attributes);
  FillAttributeData(status, ntfs_attributes, ntfs_length, WideCharToMultiByte(CP_ACP, path), data);
  return ERROR_SUCCESS;
}

DWORD FileTimeToSystemTime(const FILETIME& time, SYSTEMTIME& system_time) {
  const std::uint64_t bits =
      static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
  if (bits > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return ERROR_INVALID_PARAMETER;
  }
  const auto ticks = static_cast<std::int64_t>(bits);
  const std::int64_t days = ticks / kTicksPerDay;
  const std::int64_t ticks_of_day = ticks % kTicksPerDay;

  // Days to a civil date, counting in 400-year eras that start on 1 March, so that the leap day
  // falls at the end of an era's year. The day number is never negative: it starts in 1601.
  const std::int64_t day_from_era_zero = days - kDaysFrom1601To1970 + 719'468;
  const std::int64_t era = day_from_era_zero / 146'097;
  const std::int64_t day_of_era = day_from_era_zero - era * 146'097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1'460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * month_from_march + 2) / 5 + 1;
  const std::int64_t month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);

  system_time.wYear = static_cast<WORD>(year);
  system_time.wMonth = static_cast<WORD>(month);
  system_time.wDay = static_cast<WORD>(day);
  system_time.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  system_time.wHour = static_cast<WORD>(ticks_of_day / (kTicksPerSecond * 3'600));
  system_time.wMinute = static_cast<WORD>(ticks_of_day / (kTicksPerSecond * 60) % 60);
  system_time.wSecond = static_cast<WORD>(ticks_of_day / kTicksPerSecond % 60);
  system_time.wMilliseconds = static_cast<WORD>(ticks_of_day / 10'000 % 1'000);
  return ERROR_SUCCESS;
}

}  // namespace platform
