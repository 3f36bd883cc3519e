// RangeEntropy: the entropy of the whole stream and of byte ranges of it (a file's sections), in
// the one pass that counts its bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "filefacts/byte_counts.h"

namespace tarvil {

// A range of the stream: a section's raw data is at most 4 GiB long.
struct ByteRange {
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
};

struct RangeEntropyResult {
  double entropy = 0.0;       // bits per byte of the bytes counted
  std::uint64_t counted = 0;  // bytes of the range that the stream held
};

// A range's counts are the stream's counts at its end less those at its start, so a range costs
// two copies of the 256 counters, whatever its length, and ranges may overlap, repeat, come in
// any order or reach past the end of the stream. The work is the stream's length plus a constant
// times the number of ranges (their ends sorted once), the memory 1 KiB per range: both are
// bounded by taking at most kMaxRanges ranges.
//
// A range that reaches past the end of the stream is counted as far as the stream goes; one that
// begins at or past its end counts no byte and has entropy 0, as an empty range has.
class RangeEntropy {
 public:
  // Far above what the system's loader maps (96 sections), far below what a section table can
  // claim (65535 entries).
  static constexpr std::size_t kMaxRanges = 2048;

  // The ranges to count, before the stream's first byte; the first kMaxRanges are taken.
  explicit RangeEntropy(std::span<const ByteRange> ranges);

  // Counts the stream's next bytes.
  void Add(std::span<const std::uint8_t> bytes);
  // Ends the stream; ranges that reach past it end there.
  void Finish();

  // After Finish: one result per range taken, in the order given.
  [[nodiscard]] std::span<const RangeEntropyResult> Ranges() const { return results_; }
  // Whether ranges were given past kMaxRanges (those have no result).
  [[nodiscard]] bool Truncated() const { return truncated_; }
  // After Finish: the entropy of every byte of the stream.
  [[nodiscard]] double WholeEntropy() const { return whole_entropy_; }
  [[nodiscard]] const ByteCounts& Counts() const { return counts_; }

 private:
  struct Boundary {
    std::uint64_t offset;
    std::uint32_t range;  // index of the range
    bool end;
  };
  // Where each range starts and ends at `offset`, the stream's counts so far.
  void CrossBoundaries(std::uint64_t offset);

  ByteCounts counts_;
  std::uint64_t position_ = 0;
  std::vector<Boundary> boundaries_;  // sorted by offset
  std::size_t next_boundary_ = 0;
  // The counts where each range starts, kept in 32 bits: a range is shorter than 4 GiB, so its
  // counts are the wrapping difference.
  std::vector<std::array<std::uint32_t, 256>> start_counts_;
  std::vector<std::uint64_t> start_offsets_;
  std::vector<RangeEntropyResult> results_;
  bool truncated_ = false;
  double whole_entropy_ = 0.0;
};

}  // namespace tarvil
