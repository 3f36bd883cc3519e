// PathListReader: lines and NUL ends across pieces of every size, the forms lists come in (marks,
// UTF-16, the ANSI code page), a cut long line, a failed read.
#include "scan/path_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/code_page.h"

namespace tarvil::test {
namespace {

using namespace std::string_literals;

// A reader of `bytes` that hands them out in pieces of at most `piece` bytes, and then fails
// with `error` instead of ending, when one is given.
PathListReader::ReadFunction ReadFrom(std::string bytes, std::size_t piece,
                                      platform::DWORD error = platform::ERROR_SUCCESS) {
  auto position = std::make_shared<std::size_t>(0);
  return [bytes = std::move(bytes), piece, error, position](std::uint8_t* buffer, std::size_t size,
                                                            std::size_t& read) {
    read = std::min({size, piece, bytes.size() - *position});
    if (read == 0 && error != platform::ERROR_SUCCESS) return error;
    std::memcpy(buffer, bytes.data() + *position, read);
    *position += read;
    return platform::ERROR_SUCCESS;
  };
}

std::vector<std::u16string> ReadAll(PathListReader& reader) {
  std::vector<std::u16string> paths;
  ListedPath listed;
  while (reader.Next(listed)) {
    EXPECT_FALSE(listed.truncated);
    paths.push_back(listed.path);
  }
  return paths;
}

// The bytes of `text` in UTF-16, little- or big-endian.
std::string Utf16(std::u16string_view text, bool little_endian) {
  std::string bytes;
  for (const char16_t unit : text) {
    const auto low = static_cast<char>(unit & 0xFF);
    const auto high = static_cast<char>(unit >> 8);
    bytes += little_endian ? std::string{low, high} : std::string{high, low};
  }
  return bytes;
}

// A stand-in for Windows-1252, the ANSI code page of western Windows: enough of it to tell
// which bytes were read through it (0x80 is the euro sign there, 0xE9 is e acute).
bool Windows1252(std::string_view bytes, std::u16string& text) {
  text.clear();
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    text.push_back(value == 0x80 ? u'\u20AC' : static_cast<char16_t>(value));
  }
  return true;
}

bool NoAnsiCodePage(std::string_view /*bytes*/, std::u16string& /*text*/) { return false; }

struct ListCase {
  const char* what;
  std::string bytes;
  bool null_separated;
  std::vector<std::u16string> paths;
};

// Every case in pieces of every size, so that marks, units and line ends are split between
// reads at every place.
void ExpectPaths(const ListCase& c, const PathListReader::AnsiDecoder& ansi) {
  SCOPED_TRACE(c.what);
  for (const std::size_t piece : {1u, 2u, 3u, 7u, 65536u}) {
    PathListReader reader(ReadFrom(c.bytes, piece), c.null_separated, ansi);
    EXPECT_EQ(ReadAll(reader), c.paths) << "piece " << piece;
    EXPECT_EQ(reader.Error(), platform::ERROR_SUCCESS);
  }
}

TEST(PathListReaderTest, SplitsLinesAndNulEndsInPiecesOfAnySize) {
  const ListCase cases[] = {
      {"lines", "a.exe\nsub/b.dll\n", false, {u"a.exe", u"sub/b.dll"}},
      {"no line end after the last path; empty lines; CR LF from Windows",
       "\n\na b\r\n\r\nlast",
       false,
       {u"a b", u"last"}},
      {"NUL ends keep line feeds and carriage returns as parts of names",
       "x\ny\0\0z\r\0"s,
       true,
       {u"x\ny", u"z\r"}},
      {"empty", "", false, {}},
      {"UTF-8, and a byte that is no UTF-8 as the escape of a command-line argument",
       "caf\xC3\xA9\n\xFF.exe\n",
       false,
       {u"caf\u00E9", u"\xDCFF.exe"}},
      {"shorter than a mark", "\xEF\xBB", false, {u"\xDCEF\xDCBB"}},
      {"a mark's first bytes as a path", "\xEF\xBBx\n", false, {u"\xDCEF\xDCBBx"}},
  };
  for (const ListCase& c : cases) ExpectPaths(c, &NoAnsiCodePage);
}

TEST(PathListReaderTest, TakesTheMarkOfUtf8AndUtf16) {
  const std::u16string lines = u"C:\\caf\u00E9.exe\r\n\r\nb\xD83D\xDE00.dll\r\n";
  const std::vector<std::u16string> paths = {u"C:\\caf\u00E9.exe", u"b\xD83D\xDE00.dll"};
  const ListCase cases[] = {
      {"UTF-8 with a mark",
       "\xEF\xBB\xBF"
       "C:\\caf\xC3\xA9.exe\r\n\r\nb\xF0\x9F\x98\x80.dll\r\n",
       false, paths},
      {"UTF-16LE with a mark, as PowerShell 5.1 writes", "\xFF\xFE" + Utf16(lines, true), false,
       paths},
      {"UTF-16BE with a mark", "\xFE\xFF" + Utf16(lines, false), false, paths},
      {"UTF-16LE with NUL units as ends",
       "\xFF\xFE" + Utf16(u"a\nb\0\0c\r\0"s, true),
       true,
       {u"a\nb", u"c\r"}},
      // A unit whose low byte is a line feed or a NUL ends nothing.
      {"UTF-16 units that hold the separator's byte",
       "\xFF\xFE" + Utf16(u"\u0A0A\u0100\n", true),
       false,
       {u"\u0A0A\u0100"}},
      {"UTF-16 lone surrogates kept as units",
       "\xFF\xFE" + Utf16(u"\xDC01x\xD800\n", true),
       false,
       {u"\xDC01x\xD800"}},
      {"a last byte without its pair", "\xFF\xFE" + Utf16(u"ab", true) + "c", false, {u"ab\xFFFD"}},
      {"a mark alone", "\xFF\xFE", false, {}},
      {"a UTF-8 mark keeps the escapes, not the code page",
       "\xEF\xBB\xBF\xE9\n",
       false,
       {u"\xDCE9"}},
  };
  for (const ListCase& c : cases) {
    ExpectPaths(c, &NoAnsiCodePage);
    ExpectPaths(c, &Windows1252);
  }
}

// Without a mark, each line decides: valid UTF-8 is UTF-8, any other line is read in the ANSI
// code page where the system has one, and keeps its bytes as escapes where it has none.
TEST(PathListReaderTest, ReadsAnUnmarkedLineThatIsNotUtf8InTheAnsiCodePage) {
  const std::string list =
      "caf\xC3\xA9\n"
      "caf\xE9\r\n"
      "\x80 \xC3\xA9\n";
  ExpectPaths({"ANSI", list, false, {u"caf\u00E9", u"caf\u00E9", u"\u20AC \u00C3\u00A9"}},
              &Windows1252);
  ExpectPaths({"no ANSI code page", list, false, {u"caf\u00E9", u"caf\xDCE9", u"\xDC80 \u00E9"}},
              &NoAnsiCodePage);
}

// The system's own decoder: Windows has an ANSI code page, Linux none.
TEST(PathListReaderTest, TheSystemsAnsiCodePage) {
  std::u16string text;
#ifdef _WIN32
  ASSERT_TRUE(platform::AnsiCodePageToWide("abc\xE9", text));
  EXPECT_EQ(text.substr(0, 3), u"abc");
  EXPECT_EQ(text.size(), 4u);  // every ANSI code page takes a byte of its own there
  EXPECT_FALSE(text[3] >= 0xD800 && text[3] <= 0xDFFF);
#else
  EXPECT_FALSE(platform::AnsiCodePageToWide("abc\xE9", text));
#endif
}

std::vector<ListedPath> ReadListed(PathListReader& reader) {
  std::vector<ListedPath> paths;
  ListedPath listed;
  while (reader.Next(listed)) paths.push_back(listed);
  return paths;
}

// A line past the longest is cut and says so; the rest of it is passed over without being held,
// however long it is, and the next line is read whole.
TEST(PathListReaderTest, CutsALineLongerThanAnySystemOpensAndSaysSo) {
  constexpr std::size_t kLongest = PathListReader::kLongestLine;
  struct CutCase {
    const char* what;
    std::string bytes;
    std::u16string first;
  };
  const std::string long_line(8u << 20, 'p');
  // A character of two bytes across the cut: the path ends before it.
  const std::string across = std::string(kLongest - 1, 'q') + "\xC3\xA9" + "tail";
  const CutCase cases[] = {
      {"8 MiB", long_line + "\nnext\n", std::u16string(kLongest, u'p')},
      {"a character across the cut", across + "\nnext\n", std::u16string(kLongest - 1, u'q')},
      {"UTF-16", "\xFF\xFE" + Utf16(std::u16string(3u << 20, u'r') + u"\nnext\n", true),
       std::u16string(kLongest / 2, u'r')},
      {"UTF-16 with a pair across the cut",
       "\xFF\xFE" +
           Utf16(std::u16string(kLongest / 2 - 1, u's') + u"\xD83D\xDE00" + u"tail\nnext\n", true),
       std::u16string(kLongest / 2 - 1, u's')},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::size_t piece : {4093u, 65536u}) {
      PathListReader reader(ReadFrom(c.bytes, piece), false, &NoAnsiCodePage);
      const std::vector<ListedPath> paths = ReadListed(reader);
      ASSERT_EQ(paths.size(), 2u);
      EXPECT_TRUE(paths[0].truncated);
      EXPECT_EQ(paths[0].path.size(), c.first.size());
      EXPECT_TRUE(paths[0].path == c.first);
      EXPECT_FALSE(paths[1].truncated);
      EXPECT_EQ(paths[1].path, u"next");
    }
  }
  // A line of exactly the longest length is whole.
  PathListReader exact(ReadFrom(std::string(kLongest, 'x') + "\n", 5000), false, &NoAnsiCodePage);
  const std::vector<ListedPath> paths = ReadListed(exact);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_FALSE(paths[0].truncated);
  EXPECT_EQ(paths[0].path.size(), kLongest);
}

TEST(PathListReaderTest, StopsAtAFailedReadAndSaysWhy) {
  for (const std::string& list : {"one\ntwo\nthr"s, "\xFF\xFE" + Utf16(u"one\ntwo\nthr", true)}) {
    PathListReader reader(ReadFrom(list, 4, platform::ERROR_READ_FAULT), false);
    EXPECT_EQ(ReadAll(reader), (std::vector<std::u16string>{u"one", u"two"}));
    EXPECT_EQ(reader.Error(), platform::ERROR_READ_FAULT);
  }
  // A read that fails before the mark is complete.
  PathListReader early(ReadFrom("\xFF", 1, platform::ERROR_READ_FAULT), false);
  EXPECT_EQ(ReadAll(early), std::vector<std::u16string>{});
  EXPECT_EQ(early.Error(), platform::ERROR_READ_FAULT);
}

}  // namespace
}  // namespace tarvil::test
