// The code-page conversions: names from files, arguments, and text for Linux.
#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include "platform/report_output.h"

namespace tarvil::test {
namespace {

using platform::ArgumentToWide;
using platform::CP_ACP;
using platform::MultiByteToWideChar;
using platform::WideCharToMultiByte;

TEST(CodePageTest, FileNamesWidenAsUtf8WhenValid) {
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, ".text"), u".text");
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, "caf\xC3\xA9"), u"caf\u00e9");
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, "\xF0\x9F\x98\x80"), u"\U0001F600");
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, ""), u"");
}

// One bad byte makes the whole name Latin-1, so every byte shows as itself.
TEST(CodePageTest, FileNamesThatAreNotUtf8WidenByteForByte) {
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, "caf\xC3\xA9 \xE9"), u"caf\u00c3\u00a9 \u00e9");
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, "\xC0\xAF"), u"\u00c0\u00af");            // overlong
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, "\xED\xA0\x80"), u"\u00ed\u00a0\u0080");  // surrogate
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, "ab\xE2\x82"), u"ab\u00e2\u0082");        // cut short
}

TEST(CodePageTest, ArgumentsEscapeEachUndecodableByte) {
  EXPECT_EQ(ArgumentToWide("caf\xC3\xA9"), u"caf\u00e9");
  EXPECT_EQ(ArgumentToWide("a\xE9"
                           "b\xFF"),
            u"a\xDCE9"
            u"b\xDCFF");
  EXPECT_EQ(ArgumentToWide("\xC3\xA9\xC3"), u"\u00e9\xDCC3");
  EXPECT_EQ(ArgumentToWide("\xE2\x82"), u"\xDCE2\xDC82");
}

TEST(CodePageTest, ArgumentBytesSurviveTheRoundTrip) {
  const std::string names[] = {"plain.exe", "caf\xC3\xA9.exe", "\xE9\xFF\x80.exe",
                               "mixed\xC3\xA9\xC3.dll", "\xF0\x9F\x98\x80\xF0\x9F"};
  for (const std::string& name : names) {
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, ArgumentToWide(name)), name);
  }
}

TEST(CodePageTest, NarrowingGivesUtf8AndReplacesLoneSurrogates) {
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, u"a\u00e9\u20ac\U0001F600"),
            "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, u"\xD800x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, u"x\xDC00"), "x\xEF\xBF\xBD");  // below the escapes
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, u"\xDD00"), "\xEF\xBF\xBD");    // above them
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, u"\xDC80\xDCFF"), "\x80\xFF");
}

// Report text arrives in pieces of any length and is encoded into whatever room the buffer has
// left; ASCII goes sixteen units at a time. Characters of every width are placed at every offset
// of those blocks, pairs and lone high surrogates split between pieces, and the room as small
// as it may be; no call writes a byte past the room it was given.
TEST(CodePageTest, EncodingInPiecesMatchesTheWholeAtEveryOffset) {
  struct Part {
    std::u16string_view units;
    std::string_view bytes;
  };
  constexpr Part kParts[] = {
      {u"a", "a"},
      {u"\u00e9", "\xC3\xA9"},
      {u"\u20ac", "\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\xDC9B", "\x9B"},          // an escaped byte of a file system name
      {u"\xDC00", "\xEF\xBF\xBD"},  // a lone low surrogate
      {u"\xD800", "\xEF\xBF\xBD"},  // a lone high surrogate: no low one may follow it
      {u"\xD800\u4E00", "\xEF\xBF\xBD\xE4\xB8\x80"},
      {u"\x7F", "\x7F"},
  };
  constexpr char kGuard = '\x5A';
  std::mt19937 generator(11);
  for (int round = 0; round < 2000; ++round) {
    std::u16string text;
    std::string expected;
    // Mostly ASCII, as reports are, so that whole blocks occur between the others.
    const std::size_t length = generator() % 120;
    for (std::size_t i = 0; i < length; ++i) {
      const Part& part = generator() % 4 != 0 ? kParts[0] : kParts[generator() % std::size(kParts)];
      // A lone high surrogate followed by a low one would be a pair: keep them apart.
      if (part.units == u"\xD800" || part.units == u"\xD800\u4E00") {
        text += part.units;
        text += u'a';
        expected += part.bytes;
        expected += 'a';
        continue;
      }
      text += part.units;
      expected += part.bytes;
    }
    platform::Utf8Encoder encoder;
    std::string encoded;
    std::u16string_view rest = text;
    while (!rest.empty()) {
      std::u16string_view piece = rest.substr(0, 1 + generator() % 40);
      rest.remove_prefix(piece.size());
      while (!piece.empty()) {
        char room[80];
        const std::size_t size = platform::Utf8Encoder::kLeastRoom + generator() % 60;
        std::fill(std::begin(room), std::end(room), kGuard);
        const std::size_t before = piece.size();
        const std::size_t written = encoder.Encode(piece, room, size);
        ASSERT_LE(written, size) << "round " << round;
        ASSERT_LT(piece.size(), before) << "no unit taken with room " << size;
        ASSERT_TRUE(std::all_of(room + size, std::end(room), [](char c) { return c == kGuard; }));
        encoded.append(room, written);
      }
    }
    char tail[4];
    encoded.append(tail, encoder.Finish(tail));
    EXPECT_EQ(encoded, expected) << "round " << round;
  }
}

// Standard output's buffer fills and is written out at every offset of a run of lone high
// surrogates, each before a character of three bytes: the held surrogate's replacement
// character and the next character both need their room.
TEST(CodePageTest, StandardOutputWritesLoneHighSurrogatesAtEveryFlushOffset) {
  class Bytes final : public platform::ByteDestination {
   public:
    platform::DWORD WriteBytes(std::string_view bytes) override {
      written.append(bytes);
      return platform::ERROR_SUCCESS;
    }
    std::string written;
  };
  std::u16string run;
  std::string run_bytes;
  for (int i = 0; i < 40; ++i) {
    run += u"\xD800\u4E00";
    run_bytes += "\xEF\xBF\xBD\xE4\xB8\x80";
  }
  for (std::size_t offset = 0; offset < 90; ++offset) {
    // ASCII up to just before the end of the buffer, then the run across it.
    const std::size_t ascii = platform::StandardOutput::kBufferSize - 60 + offset;
    Bytes destination;
    {
      platform::StandardOutput output(destination);
      const std::u16string text = std::u16string(ascii, u'x') + run;
      for (std::size_t at = 0; at < text.size(); at += 4093) {
        ASSERT_EQ(output.Write(std::u16string_view(text).substr(at, 4093)),
                  platform::ERROR_SUCCESS);
      }
      ASSERT_EQ(output.Finish(), platform::ERROR_SUCCESS);
    }
    ASSERT_EQ(destination.written, std::string(ascii, 'x') + run_bytes) << "offset " << offset;
  }
}

}  // namespace
}  // namespace tarvil::test
