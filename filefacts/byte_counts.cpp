// ByteCounts: four lanes of counters, summed when asked; the entropy of a histogram.
#include "filefacts/byte_counts.h"

#include <cmath>
#include <cstddef>

namespace tarvil {

void ByteCounts::Add(std::span<const std::uint8_t> bytes) {
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    ++lanes_[0][bytes[i]];
    ++lanes_[1][bytes[i + 1]];
    ++lanes_[2][bytes[i + 2]];
    ++lanes_[3][bytes[i + 3]];
  }
  for (; i < size; ++i) ++lanes_[0][bytes[i]];
  total_ += size;
}

ByteHistogram ByteCounts::Totals() const {
  ByteHistogram totals{};
  for (std::size_t value = 0; value < totals.size(); ++value) {
    totals[value] = lanes_[0][value] + lanes_[1][value] + lanes_[2][value] + lanes_[3][value];
  }
  return totals;
}

double ShannonEntropy(const ByteHistogram& counts) {
  std::uint64_t total = 0;
  for (const std::uint64_t count : counts) total += count;
  if (total == 0) return 0.0;
  const auto whole = static_cast<double>(total);
  double entropy = 0.0;
  for (const std::uint64_t count : counts) {
    if (count == 0) continue;
    const double share = static_cast<double>(count) / whole;
    entropy -= share * std::log2(share);
  }
  return entropy;
}

}  // namespace tarvil
