// The attribute checklist and the time lines from the facts a system gives for a file: the same
// lines on every system for the same facts, Windows' own time conversion included.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "filefacts/file_info_dumper.h"
#include "platform/file_attributes.h"

namespace tarvil {
namespace {

platform::FILETIME Ticks(std::uint64_t ticks) {
  return {static_cast<platform::DWORD>(ticks), static_cast<platform::DWORD>(ticks >> 32)};
}

std::u16string FactsText(platform::DWORD attributes, std::uint64_t creation, std::uint64_t access,
                         std::uint64_t write) {
  platform::WIN32_FILE_ATTRIBUTE_DATA facts{};
  facts.dwFileAttributes = attributes;
  facts.ftCreationTime = Ticks(creation);
  facts.ftLastAccessTime = Ticks(access);
  facts.ftLastWriteTime = Ticks(write);
  ReportText report;
  EXPECT_TRUE(AppendFileFacts(report, facts));
  return std::u16string(report.View());
}

constexpr std::u16string_view kAllClear =
    u"TAG_START_TITLEFile Attributes:TAG_END_TITLE\n"
    u"TAG_START_TEXT[ ]System.TAG_END_TEXT\n"
    u"TAG_START_TEXT[ ]Archive.TAG_END_TEXT\n"
    u"TAG_START_TEXT[ ]Read only.TAG_END_TEXT\n"
    u"TAG_START_TEXT[ ]Hidden.TAG_END_TEXT\n"
    u"TAG_START_TEXT[ ]Compressed.TAG_END_TEXT\n"
    u"TAG_START_TEXT[ ]Encrypted.TAG_END_TEXT\n"
    u"TAG_START_TEXT[ ]Normal. TAG_END_TEXT\n"
    u"TAG_START_TEXT[ ]Offline. TAG_END_TEXT\n"
    u"TAG_START_TITLETime Stamp:TAG_END_TITLE\n";

constexpr std::u16string_view kAllSet =
    u"TAG_START_TITLEFile Attributes:TAG_END_TITLE\n"
    u"TAG_START_TEXT[X]System. TAG_END_TEXT\n"
    u"TAG_START_TEXT[X]Archive.TAG_END_TEXT\n"
    u"TAG_START_TEXT[X]Read only.TAG_END_TEXT\n"
    u"TAG_START_TEXT[X]Hidden.TAG_END_TEXT\n"
    u"TAG_START_TEXT[X]Compressed.TAG_END_TEXT\n"
    u"TAG_START_TEXT[X]Encrypted.TAG_END_TEXT\n"
    u"TAG_START_TEXT[X]Normal.TAG_END_TEXT\n"
    u"TAG_START_TEXT[X]Offline.TAG_END_TEXT \n"
    u"TAG_START_TITLETime Stamp:TAG_END_TITLE\n";

std::u16string TimeLines(std::u16string_view creation, std::u16string_view access,
                         std::u16string_view write) {
  return u"TAG_START_TEXTCreation Time: " + std::u16string(creation) + u"TAG_END_TEXT \n" +
         u"TAG_START_TEXTLast Access Time: " + std::u16string(access) + u"TAG_END_TEXT \n" +
         u"TAG_START_TEXTLast Write Time: " + std::u16string(write) + u"TAG_END_TEXT \n";
}

TEST(FileFactsTest, EveryAttributeShowsItsOwnForm) {
  constexpr platform::DWORD kEvery =
      platform::FILE_ATTRIBUTE_READONLY | platform::FILE_ATTRIBUTE_HIDDEN |
      platform::FILE_ATTRIBUTE_SYSTEM | platform::FILE_ATTRIBUTE_ARCHIVE |
      platform::FILE_ATTRIBUTE_NORMAL | platform::FILE_ATTRIBUTE_COMPRESSED |
      platform::FILE_ATTRIBUTE_OFFLINE | platform::FILE_ATTRIBUTE_ENCRYPTED;
  const std::u16string epoch = TimeLines(u"1601.1.1 0:0:0", u"1601.1.1 0:0:0", u"1601.1.1 0:0:0");
  EXPECT_EQ(FactsText(0, 0, 0, 0), std::u16string(kAllClear) + epoch);
  EXPECT_EQ(FactsText(kEvery, 0, 0, 0), std::u16string(kAllSet) + epoch);
  // Bits the checklist has no row for change nothing.
  EXPECT_EQ(FactsText(0x10 | 0x100 | 0x200 | 0x400, 0, 0, 0), std::u16string(kAllClear) + epoch);
}

// A leap day, a date past 2038, the last time there is, and one past it (its top bit set), which
// the conversion refuses and the line shows as zeros.
TEST(FileFactsTest, TimesAreShownInUtcCalendarFields) {
  EXPECT_EQ(FactsText(0, 125'963'012'960'000'000, 157'520'160'000'000'000, 116'444'736'010'000'000),
            std::u16string(kAllClear) +
                TimeLines(u"2000.2.29 12:34:56", u"2100.3.1 0:0:0", u"1970.1.1 0:0:1"));
  EXPECT_EQ(
      FactsText(0, 0x7FFF'FFFF'FFFF'FFFF, 0x8000'0000'0000'0000, 0xFFFF'FFFF'FFFF'FFFF),
      std::u16string(kAllClear) + TimeLines(u"30828.9.14 2:48:5", u"0.0.0 0:0:0", u"0.0.0 0:0:0"));
}

}  // namespace
}  // namespace tarvil
