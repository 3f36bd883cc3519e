// PathListReader: lines and NUL ends across pieces of every size, the forms lists come in, a cut
// long path, a failed read.
#include "scan/path_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace tarvil::test {
namespace {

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
  std::u16string path;
  while (reader.Next(path)) paths.push_back(path);
  return paths;
}

TEST(PathListReaderTest, SplitsLinesAndNulEndsInPiecesOfAnySize) {
  struct Case {
    std::string bytes;
    bool null_separated;
    std::vector<std::u16string> paths;
  };
  const Case cases[] = {
      {"a.exe\nsub/b.dll\n", false, {u"a.exe", u"sub/b.dll"}},
      // No line end after the last path; empty lines; CR LF from Windows.
      {"\n\na b\r\n\r\nlast", false, {u"a b", u"last"}},
      // NUL ends keep line feeds and carriage returns as parts of names.
      {std::string("x\ny\0\0z\r\0", 8), true, {u"x\ny", u"z\r"}},
      {"", false, {}},
      // UTF-8 names, and a byte that is no UTF-8 as the escape of a command-line argument.
      {"caf\xC3\xA9\n\xFF.exe\n", false, {u"caf\u00E9", u"\xDCFF.exe"}},
  };
  for (const Case& c : cases) {
    for (const std::size_t piece : {1u, 2u, 3u, 7u, 65536u}) {
      PathListReader reader(ReadFrom(c.bytes, piece), c.null_separated);
      EXPECT_EQ(ReadAll(reader), c.paths) << "piece " << piece;
      EXPECT_EQ(reader.Error(), platform::ERROR_SUCCESS);
    }
  }
}

TEST(PathListReaderTest, CutsAPathLongerThanAnySystemOpens) {
  const std::string longest(PathListReader::kLongestPath + 100000, 'p');
  PathListReader reader(ReadFrom(longest + "\nnext\n", 5000), false);
  const std::vector<std::u16string> paths = ReadAll(reader);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0], std::u16string(PathListReader::kLongestPath, u'p'));
  EXPECT_EQ(paths[1], u"next");
}

TEST(PathListReaderTest, StopsAtAFailedReadAndSaysWhy) {
  PathListReader reader(ReadFrom("one\ntwo\nthr", 4, platform::ERROR_READ_FAULT), false);
  EXPECT_EQ(ReadAll(reader), (std::vector<std::u16string>{u"one", u"two"}));
  EXPECT_EQ(reader.Error(), platform::ERROR_READ_FAULT);
}

}  // namespace
}  // namespace tarvil::test
