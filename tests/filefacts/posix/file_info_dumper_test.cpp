// FileInfoDumper: the checklist, times and size of files made here, checked against stat.
#include "filefacts/file_info_dumper.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "platform/code_page.h"
#include "tests/support/temp_dir.h"

namespace tarvil {
namespace {

using test::TempDir;
using test::WidePath;

constexpr char16_t kAttributesTitle[] = u"TAG_START_TITLEFile Attributes:TAG_END_TITLE\n";
constexpr char16_t kTimeTitle[] = u"TAG_START_TITLETime Stamp:TAG_END_TITLE\n";

// The checklist of a regular file: System, Archive (always set), Read only, Hidden, Compressed,
// Encrypted, Normal, Offline.
std::u16string RegularFileChecklist(bool read_only, bool hidden) {
  std::u16string lines = u"TAG_START_TEXT[ ]System.TAG_END_TEXT\n";
  lines += u"TAG_START_TEXT[X]Archive.TAG_END_TEXT\n";
  lines += read_only ? u"TAG_START_TEXT[X]Read only.TAG_END_TEXT\n"
                     : u"TAG_START_TEXT[ ]Read only.TAG_END_TEXT\n";
  lines += hidden ? u"TAG_START_TEXT[X]Hidden.TAG_END_TEXT\n"
                  : u"TAG_START_TEXT[ ]Hidden.TAG_END_TEXT\n";
  lines += u"TAG_START_TEXT[ ]Compressed.TAG_END_TEXT\n";
  lines += u"TAG_START_TEXT[ ]Encrypted.TAG_END_TEXT\n";
  lines += u"TAG_START_TEXT[ ]Normal. TAG_END_TEXT\n";
  lines += u"TAG_START_TEXT[ ]Offline. TAG_END_TEXT\n";
  return lines;
}

// "Y.M.D h:m:s" of a Unix time in UTC, through the C library.
std::u16string UtcText(std::int64_t seconds) {
  const std::time_t unix_time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  ::gmtime_r(&unix_time, &utc);
  const std::string text = std::to_string(utc.tm_year + 1900) + "." +
                           std::to_string(utc.tm_mon + 1) + "." + std::to_string(utc.tm_mday) +
                           " " + std::to_string(utc.tm_hour) + ":" + std::to_string(utc.tm_min) +
                           ":" + std::to_string(utc.tm_sec);
  return std::u16string(text.begin(), text.end());
}

struct StatTimes {
  std::int64_t creation;  // the birth time, or the status change time where none is recorded
  std::int64_t access;
  std::int64_t write;
};

// The times as coreutils' stat reports them.
StatTimes TimesFromStat(const std::string& path) {
  const std::string command = "stat -c '%W %X %Y %Z' -- '" + path + "'";
  StatTimes times{};
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run stat";
    return times;
  }
  long long birth = 0;
  long long access = 0;
  long long write = 0;
  long long change = 0;
  if (std::fscanf(pipe, "%lld %lld %lld %lld", &birth, &access, &write, &change) != 4) {
    ADD_FAILURE() << "no times from stat for " << path;
  }
  ::pclose(pipe);
  times.creation = birth != 0 ? birth : change;
  times.access = access;
  times.write = write;
  return times;
}

void SetTimes(const std::string& path, std::int64_t access, std::int64_t write) {
  const struct timespec times[2] = {{static_cast<time_t>(access), 0},
                                    {static_cast<time_t>(write), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::u16string TimeLines(const StatTimes& times) {
  return u"TAG_START_TEXTCreation Time: " + UtcText(times.creation) + u"TAG_END_TEXT \n" +
         u"TAG_START_TEXTLast Access Time: " + UtcText(times.access) + u"TAG_END_TEXT \n" +
         u"TAG_START_TEXTLast Write Time: " + UtcText(times.write) + u"TAG_END_TEXT \n";
}

std::u16string SizeLine(const std::u16string& size) {
  return u"TAG_START_TEXTFile Size: " + size + u" bytesTAG_END_TEXT\n";
}

std::optional<std::u16string> DumpOf(const std::string& path, std::string* messages = nullptr) {
  FileInfoDumper dumper;
  testing::internal::CaptureStderr();
  dumper.Open(WidePath(path).c_str());
  std::optional<std::u16string_view> text = dumper.Dump();
  const std::string captured = testing::internal::GetCapturedStderr();
  if (messages != nullptr) *messages = captured;
  if (!text) return std::nullopt;
  return std::u16string(*text);
}

std::string Printable(const std::optional<std::u16string>& text) {
  return text ? platform::WideCharToMultiByte(platform::CP_ACP, *text) : "(no text)";
}

// The whole text of a file whose times lie before 1970 and after 2038.
TEST(FileInfoDumperTest, WholeTextOfAPlainFile) {
  TempDir dir;
  const std::string path = dir.Write("plain.exe", std::string(26, 'x'));
  SetTimes(path, 2'147'483'648, -1'234'567'890);
  const std::optional<std::u16string> text = DumpOf(path);
  const std::u16string expected =
      kAttributesTitle + RegularFileChecklist(false, false) + kTimeTitle +
      u"TAG_START_TEXTCreation Time: " + UtcText(TimesFromStat(path).creation) +
      u"TAG_END_TEXT \n"
      u"TAG_START_TEXTLast Access Time: 2038.1.19 3:14:8TAG_END_TEXT \n"
      u"TAG_START_TEXTLast Write Time: 1930.11.18 0:28:30TAG_END_TEXT \n" +
      SizeLine(u"26");
  EXPECT_EQ(Printable(text), Printable(expected));
}

TEST(FileInfoDumperTest, ChecklistFollowsModeAndName) {
  struct Case {
    const char* name;
    mode_t mode;
    bool read_only;
    bool hidden;
  };
  constexpr Case kCases[] = {
      {"normal.dll", 0644, false, false},
      {"readonly.dll", 0444, true, false},
      {"group-writable-only.dll", 0464, true, false},  // only the owner's write bit counts
      {".hidden.dll", 0600, false, true},
      {".hidden-readonly", 0400, true, true},
      {"not.hidden.", 0644, false, false},
  };
  TempDir dir;
  for (const Case& file : kCases) {
    const std::string path = dir.Write(file.name, std::string("MZ"));
    ASSERT_EQ(::chmod(path.c_str(), file.mode), 0);
    SetTimes(path, 951'782'400, 4'107'542'400);  // 2000.2.29 and 2100.3.1
    const std::u16string expected = kAttributesTitle +
                                    RegularFileChecklist(file.read_only, file.hidden) + kTimeTitle +
                                    TimeLines(TimesFromStat(path)) + SizeLine(u"2");
    EXPECT_EQ(Printable(DumpOf(path)), Printable(expected)) << file.name;
  }
}

TEST(FileInfoDumperTest, SizeIsShownWhole) {
  TempDir dir;
  const std::string empty = dir.Write("empty.exe", std::string());
  const std::string sparse = dir.Write("sparse.exe", std::string());
  ASSERT_EQ(::truncate(sparse.c_str(), 5'000'000'000), 0);
  struct Case {
    std::string path;
    std::u16string size;
  };
  for (const Case& file : {Case{empty, u"0"}, Case{sparse, u"5000000000"}}) {
    const std::optional<std::u16string> text = DumpOf(file.path);
    ASSERT_TRUE(text);
    EXPECT_TRUE(
        text->ends_with(kTimeTitle + TimeLines(TimesFromStat(file.path)) + SizeLine(file.size)))
        << Printable(text);
  }
}

// Each failure shows its message with the Windows code and gives no text at all.
TEST(FileInfoDumperTest, FailuresShowTheCodeAndGiveNoText) {
  TempDir dir;
  const std::string file = dir.Write("file.exe", std::string("MZ"));
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    const char* messages;
  };
  const Case kCases[] = {
      {dir.File("missing.exe"), "ERROR: Get File Attributes failed, code: 2\n"},
      {dir.File("no-such-dir/app.exe"), "ERROR: Get File Attributes failed, code: 3\n"},
      {file + "/app.exe", "ERROR: Get File Attributes failed, code: 3\n"},  // a file as directory
      {dir.File(std::string(300, 'n')), "ERROR: Get File Attributes failed, code: 206\n"},
      // Attributes exist, but neither can be opened as a file; the FIFO does not block.
      {dir.Path(), "ERROR: Get File Size failed, code: 5\n"},
      {dir.Path() + "/", "ERROR: Get File Size failed, code: 5\n"},
      {fifo, "ERROR: Get File Size failed, code: 5\n"},
  };
  for (const Case& failing : kCases) {
    std::string messages;
    const std::optional<std::u16string> text = DumpOf(failing.path, &messages);
    EXPECT_FALSE(text) << failing.path << ": " << Printable(text);
    EXPECT_EQ(messages, failing.messages) << failing.path;
  }
}

}  // namespace
}  // namespace tarvil
