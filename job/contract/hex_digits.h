// Bytes as lower-case hexadecimal digits: the one spelling of digests, hashes and names' bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarvil {

inline constexpr std::string_view kHexDigits = "0123456789abcdef";

// Puts the two digits of each byte at `out`, which has room for 2 * bytes.size() characters.
template <typename Char>
constexpr void PutHexDigits(std::span<const std::uint8_t> bytes, Char* out) {
  for (const std::uint8_t byte : bytes) {
    *out++ = static_cast<Char>(kHexDigits[byte >> 4]);
    *out++ = static_cast<Char>(kHexDigits[byte & 0xF]);
  }
}

// Appends the two digits of each byte to `text` (a std::string or a std::u16string).
template <typename Text>
void AppendHexDigits(Text& text, std::span<const std::uint8_t> bytes) {
  const std::size_t at = text.size();
  text.resize(at + 2 * bytes.size());
  PutHexDigits(bytes, text.data() + at);
}

// The digits of `bytes` as a text of their own.
[[nodiscard]] inline std::string HexText(std::span<const std::uint8_t> bytes) {
  std::string text;
  AppendHexDigits(text, bytes);
  return text;
}

// Appends the `digits` lowest digits of `value`, the most significant first (a GUID's parts).
inline void AppendHexNumber(std::string& text, std::uint64_t value, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    text.push_back(kHexDigits[(value >> shift) & 0xF]);
  }
}

}  // namespace tarvil
