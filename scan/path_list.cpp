// PathListReader: splitting the pieces of a list at its line feeds or NUL bytes.
#include "scan/path_list.h"

#include <algorithm>
#include <string_view>

#include "platform/code_page.h"
#include "platform/win_error.h"

namespace tarvil {

PathListReader::PathListReader(ReadFunction read, bool null_separated)
    : read_(std::move(read)),
      end_(null_separated ? '\0' : '\n'),
      piece_(std::make_unique_for_overwrite<std::uint8_t[]>(kPieceSize)) {}

bool PathListReader::Next(std::u16string& path) {
  std::string bytes;
  for (;;) {
    bool complete = false;
    while (!complete) {
      if (position_ == count_) {
        if (ended_) break;
        position_ = count_ = 0;
        const platform::DWORD error = read_(piece_.get(), kPieceSize, count_);
        if (error != platform::ERROR_SUCCESS) {
          error_ = error;
          ended_ = true;
          return false;
        }
        if (count_ == 0) {
          ended_ = true;
          break;
        }
      }
      const std::uint8_t* start = piece_.get() + position_;
      const std::uint8_t* stop = piece_.get() + count_;
      const std::uint8_t* found = std::find(start, stop, static_cast<std::uint8_t>(end_));
      const std::size_t room = kLongestPath - std::min(bytes.size(), kLongestPath);
      bytes.append(reinterpret_cast<const char*>(start),
                   std::min(static_cast<std::size_t>(found - start), room));
      position_ = static_cast<std::size_t>(found - piece_.get());
      if (found != stop) {
        ++position_;
        complete = true;
      }
    }
    if (end_ == '\n' && !bytes.empty() && bytes.back() == '\r') bytes.pop_back();
    if (!bytes.empty()) {
      path = platform::ArgumentToWide(bytes);
      return true;
    }
    if (ended_ && position_ == count_) return false;
  }
}

}  // namespace tarvil
