// FindUnit: the search for one UTF-16 unit that the formatter and the renderers run on every
// unit of the report.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tarvil {

// The position of the first `unit` in `text` at or after `from`, or npos. Eight units are
// compared at once in a vector register (GCC and Clang vector types, SSE2 or NEON code), where
// std::u16string_view::find tests one unit at a time.
[[nodiscard]] inline std::size_t FindUnit(std::u16string_view text, char16_t unit,
                                          std::size_t from = 0) {
  using Units = std::uint16_t __attribute__((vector_size(16)));
  using Halves = std::uint64_t __attribute__((vector_size(16)));
  constexpr std::size_t kLanes = sizeof(Units) / sizeof(std::uint16_t);
  const char16_t* const data = text.data();
  const std::size_t size = text.size();
  std::size_t at = from;
  const Units wanted = Units{} + static_cast<std::uint16_t>(unit);
  for (; size >= kLanes && at <= size - kLanes; at += kLanes) {
    Units block;
    std::memcpy(&block, data + at, sizeof block);
    // A lane that matches is all ones; the first lane is the low end of a little-endian word.
    const auto equal = reinterpret_cast<Halves>(block == wanted);
    for (std::size_t half = 0; half < 2; ++half) {
      if (equal[half] == 0) continue;
      const int lane = std::endian::native == std::endian::little
                           ? std::countr_zero(equal[half]) / 16
                           : std::countl_zero(equal[half]) / 16;
      return at + half * 4 + static_cast<std::size_t>(lane);
    }
  }
  for (; at < size; ++at) {
    if (data[at] == unit) return at;
  }
  return std::u16string_view::npos;
}

}  // namespace tarvil
