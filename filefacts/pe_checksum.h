// PeChecksum: the image checksum as the system's loader computes it, over a file given in pieces.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tarvil {

// The 16-bit one's-complement sum of the file's little-endian 16-bit words (a last odd byte is a
// word of its own with a zero high byte), with the four bytes of the CheckSum field counted as
// zeros, the carries folded back in, plus the file's length, in 32 bits as the field holds it.
// Pieces may have any length and start at any offset, odd ones included.
class PeChecksum {
 public:
  // `checksum_field` is the file offset of the optional header's CheckSum (the optional header's
  // offset + 64 in both layouts), none where the file has no optional header.
  explicit PeChecksum(std::optional<std::uint64_t> checksum_field);

  // Adds the file's next bytes.
  void Add(std::span<const std::uint8_t> bytes);
  // The checksum of the bytes added so far.
  [[nodiscard]] std::uint32_t Value() const;

 private:
  // Adds bytes that start at file offset `position_`, none of them in the field.
  void AddWords(std::span<const std::uint8_t> bytes);

  std::uint64_t field_begin_;
  std::uint64_t field_end_;
  std::uint64_t position_ = 0;
  // A sum of 64-bit lanes with the carries folded back: 2^16 is 1 modulo 0xFFFF, so it is the
  // sum of the 16-bit words modulo 0xFFFF, and folding it gives the word sum.
  std::uint64_t sum_ = 0;
};

}  // namespace tarvil
