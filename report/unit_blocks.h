// Unit blocks: eight UTF-16 units compared at once, for the renderer's searches.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarvil {

// Eight units in a vector register (GCC and Clang vector types: SSE2 or NEON code); a lane that
// compares equal is all ones. Aligned as the units are: 32-bit Windows gives the heap and a
// thread's stack only 8 or 4 bytes of alignment, where a 16-byte vector type would let the
// compiler fold a load into an instruction that faults on an address off 16.
using UnitBlock = std::uint16_t __attribute__((vector_size(16), aligned(2)));
inline constexpr std::size_t kUnitBlockLanes = sizeof(UnitBlock) / sizeof(std::uint16_t);

// Blocks go in and out by reference: a vector passed by value changes the calling convention
// where the build has no vector registers to spare (32-bit x86 without SSE).
inline void LoadUnits(UnitBlock& block, const char16_t* units) {
  std::memcpy(&block, units, sizeof block);
}

// `unit` in every lane: made once before a loop, so that each step only compares.
inline void Broadcast(UnitBlock& block, char16_t unit) {
  block = UnitBlock{} + static_cast<std::uint16_t>(unit);
}

// Lanes of `block` equal to those of `wanted` (all ones) and the others (zero).
inline void Equal(UnitBlock& lanes, const UnitBlock& block, const UnitBlock& wanted) {
  lanes = block == wanted;
}

// The lanes of a comparison as one byte each (0xFF where it held), in memory order: zero when no
// lane held.
[[nodiscard]] inline std::uint64_t LaneBytes(const UnitBlock& lanes) {
  using Bytes = std::uint8_t __attribute__((vector_size(8)));
  const Bytes bytes = __builtin_convertvector(lanes, Bytes);
  std::uint64_t word;
  std::memcpy(&word, &bytes, sizeof word);
  return word;
}

// The first lane set in LaneBytes' `word`, which is not zero.
[[nodiscard]] inline std::size_t FirstLane(std::uint64_t word) {
  return static_cast<std::size_t>(std::endian::native == std::endian::little
                                      ? std::countr_zero(word) / 8
                                      : std::countl_zero(word) / 8);
}

// LaneBytes' `word` without `lane`.
[[nodiscard]] inline std::uint64_t WithoutLane(std::uint64_t word, std::size_t lane) {
  const std::size_t byte = std::endian::native == std::endian::little ? lane : 7 - lane;
  return word & ~(std::uint64_t{0xFF} << (8 * byte));
}

// The last lane set in LaneBytes' `word`, which is not zero.
[[nodiscard]] inline std::size_t LastLane(std::uint64_t word) {
  return static_cast<std::size_t>(std::endian::native == std::endian::little
                                      ? 7 - std::countl_zero(word) / 8
                                      : 7 - std::countr_zero(word) / 8);
}

}  // namespace tarvil
