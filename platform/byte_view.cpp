// ByteView: clipped copies out of memory or a file-backed source.
#include "platform/byte_view.h"

#include <algorithm>

namespace platform {

void ByteView::CopyOut(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t inside = 0;
  if (offset < size_ && !out.empty() && (data_ != nullptr || source_ != nullptr)) {
    inside = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - offset));
    if (data_ != nullptr) {
      std::memcpy(out.data(), data_ + offset, inside);
    } else {
      source_->ReadAt(base_ + offset, inside, out.data());
    }
  }
  std::ranges::fill(out.subspan(inside), std::uint8_t{0});
}

std::uint64_t ByteView::LittleEndian(std::uint64_t offset, unsigned width) const {
  std::uint8_t bytes[8] = {};
  CopyOut(offset, std::span(bytes, width));
  std::uint64_t value = 0;
  for (unsigned i = width; i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

ByteView ByteView::Sub(std::uint64_t offset, std::uint64_t length) const {
  if (offset >= size_) return ByteView();
  const std::uint64_t clipped = std::min(length, size_ - offset);
  if (data_ != nullptr) return ByteView(data_ + offset, clipped);
  if (source_ != nullptr) return ByteView(source_, base_ + offset, clipped);
  return ByteView();
}

std::string ByteView::CString(std::uint64_t offset, std::uint64_t max) const {
  std::string text(static_cast<std::size_t>(CStringLength(offset, max)), '\0');
  for (std::size_t done = 0; done < text.size();) {
    // Copied in small pieces: the text is chars, the view's bytes are unsigned.
    constexpr std::size_t kPiece = 256;
    std::uint8_t piece[kPiece];
    const std::size_t count = std::min(kPiece, text.size() - done);
    CopyOut(offset + done, std::span(piece, count));
    for (std::size_t i = 0; i < count; ++i) text[done + i] = static_cast<char>(piece[i]);
    done += count;
  }
  return text;
}

std::uint64_t ByteView::CStringLength(std::uint64_t offset, std::uint64_t max) const {
  if (offset >= size_) return 0;
  const std::uint64_t limit = std::min(max, size_ - offset);
  // Most strings are short names: the pieces start small and double, so a string costs at most
  // about twice its own length in copies, however long it is.
  constexpr std::uint64_t kFirstPiece = 64;
  constexpr std::uint64_t kLargestPiece = 4096;
  std::uint8_t piece[kLargestPiece];
  std::uint64_t piece_size = kFirstPiece;
  for (std::uint64_t done = 0; done < limit; piece_size = std::min(piece_size * 2, kLargestPiece)) {
    const std::uint64_t count = std::min(piece_size, limit - done);
    CopyOut(offset + done, std::span(piece, static_cast<std::size_t>(count)));
    const auto* end =
        static_cast<const std::uint8_t*>(std::memchr(piece, 0, static_cast<std::size_t>(count)));
    if (end != nullptr) return done + static_cast<std::uint64_t>(end - piece);
    done += count;
  }
  return limit;
}

}  // namespace platform
