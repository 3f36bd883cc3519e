// PeChecksum: eight bytes at a time where the pieces allow, the field's bytes left out.
#include "filefacts/pe_checksum.h"

#include <algorithm>
#include <cstring>

namespace tarvil {
namespace {

// One's-complement addition in 64 bits.
std::uint64_t AddFolded(std::uint64_t sum, std::uint64_t value) {
  sum += value;
  return sum + (sum < value ? 1 : 0);
}

}  // namespace

PeChecksum::PeChecksum(std::optional<std::uint64_t> checksum_field)
    : field_begin_(checksum_field.value_or(UINT64_MAX)),
      field_end_(checksum_field && *checksum_field <= UINT64_MAX - 4 ? *checksum_field + 4
                                                                     : UINT64_MAX) {}

void PeChecksum::Add(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    if (position_ < field_begin_) {
      const std::uint64_t before = field_begin_ - position_;
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(before, bytes.size()));
      AddWords(bytes.first(count));
      bytes = bytes.subspan(count);
    } else if (position_ < field_end_) {
      // The field counts as zeros: its bytes add nothing, only the offset moves on.
      const auto count =
          static_cast<std::size_t>(std::min<std::uint64_t>(field_end_ - position_, bytes.size()));
      position_ += count;
      bytes = bytes.subspan(count);
    } else {
      AddWords(bytes);
      bytes = {};
    }
  }
}

void PeChecksum::AddWords(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  std::size_t i = 0;
  // A byte at an odd offset is the high half of its word.
  if (position_ % 2 == 1) {
    sum_ = AddFolded(sum_, std::uint64_t{bytes[0]} << 8);
    i = 1;
  }
  // Any eight bytes from an even offset are four whole words, little-endian on every system we
  // build for, whose lane sum is their word sum modulo 0xFFFF.
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t lanes = 0;
    std::memcpy(&lanes, bytes.data() + i, sizeof lanes);
    sum_ = AddFolded(sum_, lanes);
  }
  for (; i + 2 <= bytes.size(); i += 2) {
    sum_ = AddFolded(sum_, std::uint64_t{bytes[i]} | std::uint64_t{bytes[i + 1]} << 8);
  }
  if (i < bytes.size()) sum_ = AddFolded(sum_, bytes[i]);
  position_ += bytes.size();
}

std::uint32_t PeChecksum::Value() const {
  std::uint64_t sum = sum_;
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + position_);
}

}  // namespace tarvil
