// DigestHex: a digest's bytes as the tools print them, two lowercase hexadecimal digits a byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tarvil::test {

inline std::string DigestHex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0xF]);
  }
  return text;
}

}  // namespace tarvil::test
