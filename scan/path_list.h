// PathListReader: the paths of a --files-from list, one a line or each ended by NUL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/win_error.h"
#include "platform/win_types.h"

namespace tarvil {

// Reads the list in pieces, so that it may be endless (a pipe) and its lines of any length. A
// path is UTF-8, and a byte that is not becomes an escape unit as in a command-line argument. In
// lines, a carriage return before the line feed is dropped (a list written on Windows), and
// empty lines are skipped; with NUL ends, empty paths are.
class PathListReader {
 public:
  // Reads up to `size` bytes into `buffer`; `read` 0 at the end.
  using ReadFunction =
      std::function<platform::DWORD(std::uint8_t* buffer, std::size_t size, std::size_t& read)>;

  PathListReader(ReadFunction read, bool null_separated);

  // The next path; false at the end of the list, or after a failed read (see Error).
  [[nodiscard]] bool Next(std::u16string& path);
  [[nodiscard]] platform::DWORD Error() const { return error_; }

  // A path is cut after this many bytes: longer than any path a system can open, so a cut one
  // gives its object an error, and its memory stays bounded.
  static constexpr std::size_t kLongestPath = 128 * 1024;
  static constexpr std::size_t kPieceSize = 64 * 1024;

 private:
  ReadFunction read_;
  char end_;
  std::unique_ptr<std::uint8_t[]> piece_;
  std::size_t position_ = 0;
  std::size_t count_ = 0;
  bool ended_ = false;
  platform::DWORD error_ = platform::ERROR_SUCCESS;
};

}  // namespace tarvil
