// PathListReader: a list's mark, and the splitting of its pieces at line feeds or NUL ends.
#include "scan/path_list.h"

#include <algorithm>
#include <string_view>

#include "platform/code_page.h"
#include "platform/win_error.h"

namespace tarvil {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::size_t kLongestMark = kUtf8Mark.size();
constexpr char16_t kReplacementCharacter = 0xFFFD;

// `bytes` without a UTF-8 sequence that the cut at their end left incomplete.
std::string_view WithoutCutSequence(std::string_view bytes) {
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, bytes.size()); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((byte & 0xC0u) == 0x80u) continue;  // a continuation byte: look further back
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    if (length > back) return bytes.substr(0, bytes.size() - back);
    break;
  }
  return bytes;
}

}  // namespace

PathListReader::PathListReader(ReadFunction read, bool null_separated)
    : PathListReader(std::move(read), null_separated, &platform::AnsiCodePageToWide) {}

PathListReader::PathListReader(ReadFunction read, bool null_separated, AnsiDecoder ansi)
    : read_(std::move(read)),
      ansi_(std::move(ansi)),
      null_separated_(null_separated),
      piece_(std::make_unique_for_overwrite<std::uint8_t[]>(kPieceSize)) {}

bool PathListReader::Fill() {
  if (position_ < count_) return true;
  if (ended_) return false;
  position_ = count_ = 0;
  const platform::DWORD error = read_(piece_.get(), kPieceSize, count_);
  if (error != platform::ERROR_SUCCESS) {
    error_ = error;
    ended_ = true;
    count_ = 0;
    return false;
  }
  if (count_ == 0) {
    ended_ = true;
    return false;
  }
  return true;
}

bool PathListReader::ReadMark() {
  // The mark may come in more than one read (a pipe hands out what it has).
  while (count_ < kLongestMark && !ended_) {
    std::size_t read = 0;
    const platform::DWORD error = read_(piece_.get() + count_, kPieceSize - count_, read);
    if (error != platform::ERROR_SUCCESS) {
      error_ = error;
      ended_ = true;
      return false;
    }
    if (read == 0) ended_ = true;
    count_ += read;
  }
  const std::string_view front(reinterpret_cast<const char*>(piece_.get()), count_);
  if (front.starts_with(kUtf8Mark)) {
    encoding_ = Encoding::kUtf8;
    position_ = kUtf8Mark.size();
  } else if (front.starts_with("\xFF\xFE")) {
    encoding_ = Encoding::kUtf16Le;
    position_ = 2;
  } else if (front.starts_with("\xFE\xFF")) {
    encoding_ = Encoding::kUtf16Be;
    position_ = 2;
  }
  return true;
}

bool PathListReader::ReadByteLine(bool& truncated) {
  line_.clear();
  const auto end = static_cast<std::uint8_t>(null_separated_ ? '\0' : '\n');
  bool any = false;
  for (;;) {
    if (!Fill()) return any && error_ == platform::ERROR_SUCCESS;
    any = true;
    const std::uint8_t* start = piece_.get() + position_;
    const std::uint8_t* stop = piece_.get() + count_;
    const std::uint8_t* found = std::find(start, stop, end);
    const auto length = static_cast<std::size_t>(found - start);
    // Past the longest line the rest is passed over, never held.
    const std::size_t room = kLongestLine - std::min(line_.size(), kLongestLine);
    if (length > room) truncated = true;
    line_.append(reinterpret_cast<const char*>(start), std::min(length, room));
    position_ = static_cast<std::size_t>(found - piece_.get());
    if (found != stop) {
      ++position_;
      return true;
    }
  }
}

bool PathListReader::ReadUnitLine(bool& truncated) {
  units_.clear();
  const char16_t end = null_separated_ ? u'\0' : u'\n';
  const bool little_endian = encoding_ == Encoding::kUtf16Le;
  constexpr std::size_t kLongestUnits = kLongestLine / 2;
  bool any = false;
  bool have_first = false;  // a unit's first byte, its second still to come
  std::uint8_t first = 0;
  for (;;) {
    if (!Fill()) {
      if (error_ != platform::ERROR_SUCCESS) return false;
      // A last byte without its pair is no character.
      if (have_first && units_.size() < kLongestUnits) units_.push_back(kReplacementCharacter);
      return any;
    }
    any = true;
    while (position_ < count_) {
      const std::uint8_t byte = piece_[position_++];
      if (!have_first) {
        first = byte;
        have_first = true;
        continue;
      }
      have_first = false;
      const auto unit =
          static_cast<char16_t>(little_endian ? first | byte << 8 : first << 8 | byte);
      if (unit == end) return true;
      if (units_.size() < kLongestUnits) {
        units_.push_back(unit);
      } else {
        truncated = true;
      }
    }
  }
}

void PathListReader::DecodeByteLine(bool truncated, std::u16string& path) const {
  const std::string_view bytes = line_;
  // A cut line ends at its last whole character when it is UTF-8.
  const std::string_view whole = truncated ? WithoutCutSequence(bytes) : bytes;
  if (platform::IsUtf8(whole)) {
    path = platform::ArgumentToWide(whole);
    return;
  }
  if (encoding_ == Encoding::kUnmarked && ansi_ && ansi_(bytes, path)) return;
  path = platform::ArgumentToWide(bytes);
}

bool PathListReader::Next(ListedPath& listed) {
  if (!mark_read_) {
    mark_read_ = true;
    if (!ReadMark()) return false;
  }
  for (;;) {
    bool truncated = false;
    if (encoding_ == Encoding::kUtf16Le || encoding_ == Encoding::kUtf16Be) {
      if (!ReadUnitLine(truncated)) return false;
      if (truncated && !units_.empty() && units_.back() >= 0xD800 && units_.back() <= 0xDBFF) {
        units_.pop_back();  // the cut parted a surrogate pair
      }
      if (!null_separated_ && !truncated && !units_.empty() && units_.back() == u'\r') {
        units_.pop_back();
      }
      if (units_.empty()) continue;
      listed.path = units_;
    } else {
      if (!ReadByteLine(truncated)) return false;
      if (!null_separated_ && !truncated && !line_.empty() && line_.back() == '\r') {
        line_.pop_back();
      }
      if (line_.empty()) continue;
      DecodeByteLine(truncated, listed.path);
    }
    listed.truncated = truncated;
    return true;
  }
}

}  // namespace tarvil
