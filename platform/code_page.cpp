// UTF-8 and UTF-16 conversions with the two fallbacks for bytes that are not UTF-8.
#include "platform/code_page.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace platform {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr char16_t kEscapeBase = 0xDC00;  // U+DC80 + byte for bytes 0x80..0xFF

// Decodes one UTF-8 sequence at `position`; none when the bytes there are not valid UTF-8
// (overlong forms, surrogates and values above U+10FFFF included).
std::optional<char32_t> DecodeUtf8(std::string_view bytes, std::size_t& position) {
  const auto lead = static_cast<unsigned char>(bytes[position]);
  if (lead < 0x80) {
    ++position;
    return lead;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1Fu, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0Fu, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07u, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (bytes.size() - position < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[position + i]);
    if ((next & 0xC0u) != 0x80u) return std::nullopt;
    value = (value << 6) | (next & 0x3Fu);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  position += length;
  return value;
}

void AppendUtf16(std::u16string& text, char32_t value) {
  if (value < 0x10000) {
    text.push_back(static_cast<char16_t>(value));
  } else {
    value -= 0x10000;
    text.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
    text.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
  }
}

}  // namespace

std::u16string MultiByteToWideChar(UINT /*code_page*/, std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  for (std::size_t position = 0; position < bytes.size();) {
    const std::optional<char32_t> value = DecodeUtf8(bytes, position);
    if (!value) {
      // Not UTF-8: the whole name is taken byte for byte, not a mix of both readings.
      text.clear();
      for (const char byte : bytes) text.push_back(static_cast<unsigned char>(byte));
      return text;
    }
    AppendUtf16(text, *value);
  }
  return text;
}

// The 8-bit form of a path is UTF-8 with the escapes of undecodable bytes turned back into those
// bytes, so the way back is the arguments' own decoding.
std::u16string ImageNameToPath(std::string_view image_name) { return ArgumentToWide(image_name); }

std::u16string ArgumentToWide(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  for (std::size_t position = 0; position < bytes.size();) {
    const std::optional<char32_t> value = DecodeUtf8(bytes, position);
    if (value) {
      AppendUtf16(text, *value);
    } else {
      text.push_back(
          static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[position])));
      ++position;
    }
  }
  return text;
}

bool IsUtf8(std::string_view bytes) {
  for (std::size_t position = 0; position < bytes.size();) {
    if (!DecodeUtf8(bytes, position)) return false;
  }
  return true;
}

namespace {

constexpr std::uint64_t kViewPiece = 4096;

// Decodes the UTF-8 in `bytes` piece by piece and hands each decoded piece to `put` (when there
// is one); false at the first sequence that is not valid UTF-8. A sequence split between two
// pieces is decoded whole.
bool DecodeViewUtf8(ByteView bytes, const std::function<void(std::u16string_view)>* put) {
  std::string buffer;
  std::u16string decoded;
  std::uint8_t piece[kViewPiece];
  std::uint64_t offset = 0;
  while (true) {
    const std::uint64_t take = std::min(kViewPiece, bytes.Size() - offset);
    bytes.CopyOut(offset, std::span(piece, static_cast<std::size_t>(take)));
    for (std::size_t i = 0; i < static_cast<std::size_t>(take); ++i) {
      buffer.push_back(static_cast<char>(piece[i]));
    }
    offset += take;
    const bool last = offset == bytes.Size();
    std::size_t position = 0;
    // Short of the end, the last three bytes may begin a sequence the next piece completes.
    while (position < buffer.size() && (last || buffer.size() - position >= 4)) {
      const std::optional<char32_t> value = DecodeUtf8(buffer, position);
      if (!value) return false;
      if (put != nullptr) AppendUtf16(decoded, *value);
    }
    buffer.erase(0, position);
    if (put != nullptr && !decoded.empty()) {
      (*put)(decoded);
      decoded.clear();
    }
    if (last) return true;
  }
}

}  // namespace

NarrowTextInView::NarrowTextInView(ByteView bytes)
    : bytes_(bytes), utf8_(DecodeViewUtf8(bytes, nullptr)) {}

void NarrowTextInView::Widen(const std::function<void(std::u16string_view)>& put) const {
  if (utf8_) {
    (void)DecodeViewUtf8(bytes_, &put);
    return;
  }
  std::uint8_t piece[kViewPiece];
  std::u16string widened;
  for (std::uint64_t offset = 0; offset < bytes_.Size(); offset += kViewPiece) {
    const std::uint64_t take = std::min(kViewPiece, bytes_.Size() - offset);
    bytes_.CopyOut(offset, std::span(piece, static_cast<std::size_t>(take)));
    widened.assign(piece, piece + static_cast<std::size_t>(take));
    put(widened);
  }
}

namespace {

char* PutUtf8(char* out, char32_t value) {
  if (value < 0x80) {
    *out++ = static_cast<char>(value);
  } else if (value < 0x800) {
    *out++ = static_cast<char>(0xC0 | (value >> 6));
    *out++ = static_cast<char>(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (value >> 12));
    *out++ = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (value & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (value >> 18));
    *out++ = static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (value & 0x3F));
  }
  return out;
}

// Report text is nearly all ASCII: runs of it are narrowed sixteen units at a time in vector
// registers (GCC and Clang vector types, SSE2 or NEON code).
using AsciiUnits = std::uint16_t __attribute__((vector_size(32)));
using AsciiBytes = std::uint8_t __attribute__((vector_size(16)));
constexpr std::size_t kAsciiBlock = sizeof(AsciiBytes);

// Narrows the block at `units` into `out` when all of its units are ASCII.
bool NarrowAsciiBlock(const char16_t* units, char* out) {
  AsciiUnits block;
  std::memcpy(&block, units, sizeof block);
  const AsciiUnits high = block & static_cast<std::uint16_t>(0xFF80u);
  std::uint64_t any_high[sizeof high / sizeof(std::uint64_t)];
  std::memcpy(any_high, &high, sizeof high);
  if ((any_high[0] | any_high[1] | any_high[2] | any_high[3]) != 0) return false;
  const AsciiBytes bytes = __builtin_convertvector(block, AsciiBytes);
  std::memcpy(out, &bytes, sizeof bytes);
  return true;
}

}  // namespace

std::size_t Utf8Encoder::Encode(std::u16string_view& text, char* out, std::size_t room) {
  // Each unit takes at most 3 bytes of its own: a high surrogate none, so that its pair has the
  // 4 bytes of two units, or a replacement character when no low one follows. Only a high
  // surrogate held from the call before can add 3 bytes to the first unit's.
  const std::size_t held = pending_high_ != 0 ? 3 : 0;
  const std::size_t count = std::min(text.size(), room > held ? (room - held) / 3 : 0);
  const char16_t* units = text.data();
  char* const start = out;
  std::size_t i = 0;
  while (i < count) {
    if (pending_high_ == 0 && count - i >= kAsciiBlock && NarrowAsciiBlock(units + i, out)) {
      out += kAsciiBlock;
      i += kAsciiBlock;
      continue;
    }
    const char16_t unit = units[i++];
    if (pending_high_ != 0) {
      const char16_t high = pending_high_;
      pending_high_ = 0;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // The high surrogate took no byte, so its pair has the four bytes of two units.
        out = PutUtf8(out, 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) +
                               (static_cast<char32_t>(unit) - 0xDC00));
        continue;
      }
      out = PutUtf8(out, kReplacementCharacter);
    }
    if (unit < 0x80) {
      *out++ = static_cast<char>(unit);
    } else if (unit >= 0xD800 && unit <= 0xDBFF) {
      pending_high_ = unit;
    } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
      *out++ = static_cast<char>(unit - kEscapeBase);
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      out = PutUtf8(out, kReplacementCharacter);
    } else {
      out = PutUtf8(out, unit);
    }
  }
  text.remove_prefix(count);
  return static_cast<std::size_t>(out - start);
}

std::size_t Utf8Encoder::Finish(char* out) {
  if (pending_high_ == 0) return 0;
  pending_high_ = 0;
  return static_cast<std::size_t>(PutUtf8(out, kReplacementCharacter) - out);
}

void Utf8Encoder::Append(std::u16string_view text, std::string& bytes) {
  while (!text.empty()) {
    const std::size_t at = bytes.size();
    const std::size_t room = std::min<std::size_t>(text.size(), 4096) * 3 + kLeastRoom;
    bytes.resize(at + room);
    bytes.resize(at + Encode(text, bytes.data() + at, room));
  }
}

void Utf8Encoder::Finish(std::string& bytes) {
  char tail[4];
  bytes.append(tail, Finish(tail));
}

std::string WideCharToMultiByte(UINT /*code_page*/, std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  Utf8Encoder encoder;
  encoder.Append(text, bytes);
  encoder.Finish(bytes);
  return bytes;
}

}  // namespace platform
