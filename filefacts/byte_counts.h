// ByteCounts: how often each byte value occurs in a stream, and the Shannon entropy of counts.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tarvil {

using ByteHistogram = std::array<std::uint64_t, 256>;

// Counts the bytes given, in pieces of any size.
class ByteCounts {
 public:
  void Add(std::span<const std::uint8_t> bytes);
  // The counts of every byte added so far.
  [[nodiscard]] ByteHistogram Totals() const;
  [[nodiscard]] std::uint64_t Total() const { return total_; }

 private:
  // Four tables, so that a run of one value does not make each increment wait for the last.
  std::array<ByteHistogram, 4> lanes_{};
  std::uint64_t total_ = 0;
};

// The Shannon entropy of bytes with these counts, in bits per byte (0 to 8); 0 for no bytes.
[[nodiscard]] double ShannonEntropy(const ByteHistogram& counts);

}  // namespace tarvil
