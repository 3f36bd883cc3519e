// The report formatter: the conversions of the report formats, typed, and data kept as data.
#include "job/contract/text_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tarvil::test {
namespace {

TEST(TextFormatTest, HexadecimalConversionsPadAndKeepTheirCase) {
  EXPECT_EQ(Format(u"%08X", std::uint32_t{0xbeef}), u"0000BEEF");
  EXPECT_EQ(Format(u"%08x", std::uint32_t{0xBEEF}), u"0000beef");
  EXPECT_EQ(Format(u"%02x", std::uint8_t{7}), u"07");
  EXPECT_EQ(Format(u"%02x", std::uint32_t{0x1234}), u"1234");  // a width never cuts
  EXPECT_EQ(Format(u"0x%08xL", std::uint32_t{0x00010002}), u"0x00010002L");
  EXPECT_EQ(Format(u"%lx", std::uint32_t{0xFFFFFFFF}), u"ffffffff");
  EXPECT_EQ(Format(u"%X", std::uint16_t{0x10b}), u"10B");
}

TEST(TextFormatTest, SixtyFourBitValuesPrintWhole) {
  EXPECT_EQ(Format(u"%08X", std::uint64_t{0x140000000}), u"140000000");
  EXPECT_EQ(Format(u"%08X", std::uint64_t{0x1000}), u"00001000");
  EXPECT_EQ(Format(u"%lu", std::uint64_t{0x123456789}), u"4886718345");
  EXPECT_EQ(Format(u"%d", std::int64_t{-5000000000}), u"-5000000000");
}

TEST(TextFormatTest, DecimalConversionsReadThirtyTwoBitsAsWindowsDoes) {
  EXPECT_EQ(Format(u"%d", std::uint32_t{0xFFFFFFFF}), u"-1");  // a 32-bit value under %d is signed
  EXPECT_EQ(Format(u"%u", std::int32_t{-1}), u"4294967295");
  EXPECT_EQ(Format(u"%lu", std::uint32_t{4000000000u}), u"4000000000");
  EXPECT_EQ(Format(u"%d", std::uint16_t{65535}), u"65535");
  EXPECT_EQ(Format(u"%d bytes", 0), u"0 bytes");
}

TEST(TextFormatTest, StringsAndPercentsInDataAreCopiedAsTheyStand) {
  EXPECT_EQ(Format(u"File Name: %s\n", std::u16string(u"100%s %d.exe")),
            u"File Name: 100%s %d.exe\n");
  EXPECT_EQ(Format(u"%s|%s", u"a", std::u16string_view(u"")), u"a|");
  EXPECT_EQ(Format(u"100%% done"), u"100% done");
  EXPECT_EQ(Format(u"Size: %luTAG_END_TEXT", std::uint32_t{12}), u"Size: 12TAG_END_TEXT");
}

// No report format left-justifies or uses "%i" or "h": such text is not a conversion, stays as
// written and takes no argument.
TEST(TextFormatTest, ConversionsNoFormatUsesStayAsWritten) {
  EXPECT_EQ(Format(u"%i %hd %-4d %5q|%d", 7), u"%i %hd %-4d %5q|7");
}

TEST(TextFormatTest, SeveralConversionsTakeTheirArgumentsInOrder) {
  EXPECT_EQ(Format(u"%04d-%02d-%02d %02d:%02d:%02d", 2024, 6, 1, 9, 5, 0), u"2024-06-01 09:05:00");
  EXPECT_EQ(Format(u"Name: %s, code: %d", u"x.dll", 2), u"Name: x.dll, code: 2");
}

struct NameCase {
  std::u16string_view name;
  std::u16string_view shown;
};

// Control characters of every kind become "\x" and two digits; everything else, backslashes
// and characters beyond Latin-1 included, stays as it is.
constexpr NameCase kNameCases[] = {
    {u"plain.dll", u"plain.dll"},
    {u"\x1B]0;title\x07", u"\\x1B]0;title\\x07"},
    {u"a\rb\nc\td", u"a\\x0Db\\x0Ac\\x09d"},
    {u"\x7F\u0080\u0085\u009F\u00A0", u"\\x7F\\x80\\x85\\x9F\u00A0"},
    {u"\xDC9B\xDCE9", u"\\x9B\xDCE9"},  // escapes of raw bytes: a C1 byte is shown as one
    // A pair is one character: its second half in U+DC80..U+DC9F is no escape (U+1F480, U+1009F).
    {u"\xD83D\xDC80 \xD800\xDC9F", u"\xD83D\xDC80 \xD800\xDC9F"},
    {u"\xD83D\xD83D\xDC80\xDC80", u"\xD83D\xD83D\xDC80\\x80"},  // a lone one still is
    {u"back\\slash \u4E2D", u"back\\slash \u4E2D"},
    {std::u16string_view(u"\0x", 2), u"\\x00x"},
};

TEST(TextFormatTest, NamesShowTheirControlCharactersEscaped) {
  for (const NameCase& example : kNameCases) {
    std::u16string expected(example.shown);
    expected += u"|";
    EXPECT_TRUE(Format(u"%s|", Name(example.name)) == expected)
        << std::string(example.shown.begin(), example.shown.end());
  }
  EXPECT_EQ(Format(u"%s", u"\x1B"), u"\x1B");  // plain text arguments are not names
}

// A name produced in pieces reads like the same name held whole, also where a piece ends
// between the two halves of a pair.
TEST(TextFormatTest, ANameFromASourceIsEscapedAcrossItsPieces) {
  class Pieces final : public TextSource {
   public:
    void WriteTo(TextSink& sink) const override {
      sink.Write(u"a\x1B");
      sink.Write(u"[2J");
      sink.Write(u"");
      sink.Write(u"\n\xD83D");
      sink.Write(u"\xDC80\xDC80");
    }
  };
  const Pieces pieces;
  EXPECT_EQ(Format(u"<%s>", Name(pieces)), u"<a\\x1B[2J\\x0A\xD83D\xDC80\\x80>");
  CountingSink counter;
  FormatTo(counter, u"<%s>", {Name(pieces)});
  EXPECT_EQ(counter.Units(), Format(u"<%s>", Name(pieces)).size());
}

// For a console a lone low surrogate of a name becomes U+FFFD, unless it is the escape of a C1
// byte; the report files keep it, and a pair stays a pair in both.
TEST(TextFormatTest, ForAConsoleALoneLowSurrogateOfANameBecomesTheReplacementCharacter) {
  const std::u16string_view name = u"\xDCC3\xDCA9 \xDC85 \xD83D\xDCA9 \xDFFF \xD800";
  std::u16string kept;
  AppendFormat(kept, u"%s", {Name(name)});
  EXPECT_EQ(kept, u"\xDCC3\xDCA9 \\x85 \xD83D\xDCA9 \xDFFF \xD800");
  std::u16string console;
  AppendFormat(console, u"%s", {Name(name)}, NameUnits::kForConsole);
  EXPECT_EQ(console, u"\uFFFD\uFFFD \\x85 \xD83D\xDCA9 \uFFFD \xD800");
}

}  // namespace
}  // namespace tarvil::test
