// The calendar conversion of file times, the derivation of the attribute word, and the facts of
// an open file against those of its path.
#include "platform/file_attributes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <random>
#include <string>

#include "platform/files.h"
#include "platform/posix/linux_file_facts.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

FILETIME FileTimeOf(std::uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

std::string Text(const SYSTEMTIME& time) {
  return std::to_string(time.wYear) + "." + std::to_string(time.wMonth) + "." +
         std::to_string(time.wDay) + " " + std::to_string(time.wHour) + ":" +
         std::to_string(time.wMinute) + ":" + std::to_string(time.wSecond) + "." +
         std::to_string(time.wMilliseconds) + " day " + std::to_string(time.wDayOfWeek);
}

std::string Converted(const FILETIME& time) {
  SYSTEMTIME system_time{};
  EXPECT_EQ(FileTimeToSystemTime(time, system_time), ERROR_SUCCESS);
  return Text(system_time);
}

TEST(FileTimeToSystemTimeTest, KnownInstants) {
  struct Case {
    std::uint64_t ticks;
    const char* expected;
  };
  const Case kCases[] = {
      {0, "1601.1.1 0:0:0.0 day 1"},  // the epoch, a Monday
      {864'000'000'000 - 1, "1601.1.1 23:59:59.999 day 1"},
      {116'444'736'000'000'000, "1970.1.1 0:0:0.0 day 4"},
      {116'444'736'000'000'000 - 10'000'000, "1969.12.31 23:59:59.0 day 3"},
      {0x7fff'ffff'ffff'ffff, "30828.9.14 2:48:5.477 day 4"},  // the last convertible time
  };
  for (const Case& known : kCases) {
    EXPECT_EQ(Converted(FileTimeOf(known.ticks)), known.expected) << known.ticks;
  }
}

TEST(FileTimeToSystemTimeTest, TopBitSetIsRefusedAndLeavesTheRecord) {
  SYSTEMTIME system_time{};
  system_time.wYear = 1234;
  EXPECT_EQ(FileTimeToSystemTime(FileTimeOf(0x8000'0000'0000'0000), system_time),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(system_time.wYear, 1234);
}

// Every kind of day, before and after 1970, against the C library's own UTC calendar.
TEST(FileTimeToSystemTimeTest, AgreesWithGmtimeFrom1601To3000) {
  std::mt19937_64 generator(1601);
  constexpr std::int64_t kFirst = -11'644'473'600;  // 1601-01-01
  constexpr std::int64_t kLast = 32'503'680'000;    // 3000-01-01
  std::uniform_int_distribution<std::int64_t> seconds_between(kFirst, kLast);
  for (int i = 0; i < 20000; ++i) {
    // Mostly random instants, plus the first and last second of each day near leap days.
    std::int64_t seconds = seconds_between(generator);
    if (i % 4 == 1) seconds -= seconds % 86'400 + (seconds % 86'400 < 0 ? 86'400 : 0);
    if (i % 4 == 2) seconds += 86'399 - ((seconds % 86'400) + 86'400) % 86'400;
    const std::time_t unix_time = static_cast<std::time_t>(seconds);
    std::tm expected{};
    ASSERT_NE(::gmtime_r(&unix_time, &expected), nullptr);
    SYSTEMTIME system_time{};
    ASSERT_EQ(FileTimeToSystemTime(FileTimeFromUnixTime(seconds, 0), system_time), ERROR_SUCCESS);
    ASSERT_EQ(Text(system_time),
              std::to_string(expected.tm_year + 1900) + "." + std::to_string(expected.tm_mon + 1) +
                  "." + std::to_string(expected.tm_mday) + " " + std::to_string(expected.tm_hour) +
                  ":" + std::to_string(expected.tm_min) + ":" + std::to_string(expected.tm_sec) +
                  ".0 day " + std::to_string(expected.tm_wday))
        << "unix time " << seconds;
  }
}

TEST(FileTimeFromUnixTimeTest, KeepsSubsecondsAndClampsAtBothEnds) {
  EXPECT_EQ(Converted(FileTimeFromUnixTime(-1, 999'999'999)), "1969.12.31 23:59:59.999 day 3");
  EXPECT_EQ(Converted(FileTimeFromUnixTime(-11'644'473'600 - 1, 0)), "1601.1.1 0:0:0.0 day 1");
  EXPECT_EQ(Converted(FileTimeFromUnixTime(INT64_MIN, 0)), "1601.1.1 0:0:0.0 day 1");
  EXPECT_EQ(Converted(FileTimeFromUnixTime(INT64_MAX, 0)), "30828.9.14 2:48:5.477 day 4");
}

TEST(DeriveFileAttributesTest, NormalOnlyWhenNothingElseApplies) {
  struct Case {
    NativeFileFacts facts;
    DWORD expected;
  };
  const Case kCases[] = {
      {{.owner_can_write = true}, FILE_ATTRIBUTE_NORMAL},
      {{.owner_can_write = true, .regular_file = true}, FILE_ATTRIBUTE_ARCHIVE},
      {{.owner_can_write = false, .regular_file = true},
       FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY},
      {{.owner_can_write = true, .dot_name = true}, FILE_ATTRIBUTE_HIDDEN},
      {{.owner_can_write = true, .directory = true},
       FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_DIRECTORY},
      {{.owner_can_write = false, .directory = true},
       FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY},
      {{.owner_can_write = true, .compressed = true}, FILE_ATTRIBUTE_COMPRESSED},
      {{.owner_can_write = true, .encrypted = true}, FILE_ATTRIBUTE_ENCRYPTED},
      {{.owner_can_write = false,
        .dot_name = true,
        .regular_file = true,
        .compressed = true,
        .encrypted = true},
       FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE |
           FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_ENCRYPTED},
  };
  for (const Case& derived : kCases) {
    const DWORD attributes = DeriveFileAttributes(derived.facts);
    EXPECT_EQ(attributes, derived.expected) << std::hex << attributes;
    EXPECT_EQ(attributes & (FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_OFFLINE), 0u);
  }
}

// The facts of an open file are those of its path, whatever the path names: a plain file, a dot
// file (hidden), a file no one may write (read-only), and a link to one of them.
TEST(GetOpenFileAttributesTest, GivesWhatThePathGives) {
  const tarvil::test::TempDir dir;
  const std::string plain = dir.Write("plain.exe", std::string(100, 'p'));
  const std::string hidden = dir.Write(".hidden.exe", std::string(7, 'h'));
  const std::string read_only = dir.Write("read-only.exe", std::string(3, 'r'));
  ASSERT_EQ(::chmod(read_only.c_str(), 0444), 0);
  const std::string link = dir.File("link.exe");
  ASSERT_EQ(::symlink(hidden.c_str(), link.c_str()), 0);
  for (const std::string& path : {plain, hidden, read_only, link}) {
    const std::u16string wide = tarvil::test::WidePath(path);
    WIN32_FILE_ATTRIBUTE_DATA by_path{};
    ASSERT_EQ(GetFileAttributesExW(wide, GetFileExInfoStandard, by_path), ERROR_SUCCESS) << path;
    File file;
    ASSERT_EQ(OpenExistingForReading(wide, file), ERROR_SUCCESS) << path;
    WIN32_FILE_ATTRIBUTE_DATA by_file{};
    ASSERT_EQ(GetOpenFileAttributes(file, wide, by_file), ERROR_SUCCESS) << path;
    EXPECT_EQ(by_file.dwFileAttributes, by_path.dwFileAttributes) << path;
    for (const auto member :
         {&WIN32_FILE_ATTRIBUTE_DATA::ftCreationTime, &WIN32_FILE_ATTRIBUTE_DATA::ftLastAccessTime,
          &WIN32_FILE_ATTRIBUTE_DATA::ftLastWriteTime}) {
      EXPECT_EQ((by_file.*member).dwLowDateTime, (by_path.*member).dwLowDateTime) << path;
      EXPECT_EQ((by_file.*member).dwHighDateTime, (by_path.*member).dwHighDateTime) << path;
    }
    EXPECT_EQ(by_file.nFileSizeLow, by_path.nFileSizeLow) << path;
    EXPECT_EQ(by_file.nFileSizeHigh, by_path.nFileSizeHigh) << path;
  }
}

}  // namespace
}  // namespace platform
