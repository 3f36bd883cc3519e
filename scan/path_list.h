// PathListReader: the paths of a --files-from list, one a line or each ended by NUL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/win_error.h"
#include "platform/win_types.h"

namespace tarvil {

// One path of a list.
struct ListedPath {
  std::u16string path;
  // The line ran past PathListReader::kLongestLine: `path` is its start, up to the last whole
  // character, and the rest was passed over.
  bool truncated = false;
};

// Reads the list in pieces, so that it may be endless (a pipe) and its lines of any length.
//
// A list may start with a byte-order mark, which says how all of it is written: UTF-8, or
// UTF-16 in either byte order (as PowerShell 5.1 and Notepad save text), whose lines end in the
// unit U+000A (U+0000 with NUL ends). A list without one is 8-bit text, read line by line: a line
// that is valid UTF-8 is UTF-8; one that is not is read, where the system has an ANSI code page
// (Windows, where cmd's `dir /b /s > list.txt` writes it), in that code page, and otherwise its
// bytes that are not UTF-8 become escape units as in a command-line argument. Deciding per line
// keeps nothing of the list but the line being read.
//
// In lines, a carriage return before the line feed is dropped (a list written on Windows), and
// empty lines are skipped; with NUL ends, empty paths are.
class PathListReader {
 public:
  // Reads up to `size` bytes into `buffer`; `read` 0 at the end.
  using ReadFunction =
      std::function<platform::DWORD(std::uint8_t* buffer, std::size_t size, std::size_t& read)>;
  // Widens an unmarked line that is not UTF-8 in the system's ANSI code page; false where there
  // is none. platform::AnsiCodePageToWide by default; the tests give their own.
  using AnsiDecoder = std::function<bool(std::string_view bytes, std::u16string& text)>;

  PathListReader(ReadFunction read, bool null_separated);
  PathListReader(ReadFunction read, bool null_separated, AnsiDecoder ansi);

  // The next path; false at the end of the list, or after a failed read (see Error).
  [[nodiscard]] bool Next(ListedPath& listed);
  [[nodiscard]] platform::DWORD Error() const { return error_; }

  // A line is cut after this many bytes of the list: longer than any path a system can open
  // (32767 UTF-16 units on Windows, 4096 bytes on Linux), so a cut one cannot name a file, and
  // what the reader holds stays bounded.
  static constexpr std::size_t kLongestLine = 128 * 1024;
  static constexpr std::size_t kPieceSize = 64 * 1024;

 private:
  enum class Encoding { kUnmarked, kUtf8, kUtf16Le, kUtf16Be };

  // Fills the piece when it is used up; false at the end or after a failed read.
  bool Fill();
  // Reads the mark, if the list has one; false after a failed read.
  bool ReadMark();
  // The bytes of the next line into line_ (up to kLongestLine); false when the list has ended
  // with no line left.
  bool ReadByteLine(bool& truncated);
  bool ReadUnitLine(bool& truncated);
  void DecodeByteLine(bool truncated, std::u16string& path) const;

  ReadFunction read_;
  AnsiDecoder ansi_;
  bool null_separated_;
  Encoding encoding_ = Encoding::kUnmarked;
  bool mark_read_ = false;
  std::unique_ptr<std::uint8_t[]> piece_;
  std::size_t position_ = 0;
  std::size_t count_ = 0;
  bool ended_ = false;
  platform::DWORD error_ = platform::ERROR_SUCCESS;
  std::string line_;
  std::u16string units_;
};

}  // namespace tarvil
