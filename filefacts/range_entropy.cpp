// RangeEntropy: the ranges' starts and ends sorted once, crossed as the stream's bytes are counted.
#include "filefacts/range_entropy.h"

#include <algorithm>

namespace tarvil {

RangeEntropy::RangeEntropy(std::span<const ByteRange> ranges) {
  truncated_ = ranges.size() > kMaxRanges;
  ranges = ranges.first(std::min(ranges.size(), kMaxRanges));
  boundaries_.reserve(2 * ranges.size());
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const auto index = static_cast<std::uint32_t>(i);
    boundaries_.push_back({ranges[i].offset, index, false});
    // An end past the last offset there is stands at the last one: no stream reaches it.
    const std::uint64_t end = ranges[i].offset <= UINT64_MAX - ranges[i].length
                                  ? ranges[i].offset + ranges[i].length
                                  : UINT64_MAX;
    boundaries_.push_back({end, index, true});
  }
  // A range's start sorts before its end, also where the two are one offset.
  std::stable_sort(boundaries_.begin(), boundaries_.end(),
                   [](const Boundary& a, const Boundary& b) { return a.offset < b.offset; });
  start_counts_.resize(ranges.size());
  start_offsets_.resize(ranges.size());
  results_.resize(ranges.size());
}

void RangeEntropy::CrossBoundaries(std::uint64_t offset) {
  const ByteHistogram totals = counts_.Totals();
  for (; next_boundary_ < boundaries_.size() && boundaries_[next_boundary_].offset <= offset;
       ++next_boundary_) {
    const Boundary& boundary = boundaries_[next_boundary_];
    if (!boundary.end) {
      for (std::size_t value = 0; value < totals.size(); ++value) {
        start_counts_[boundary.range][value] = static_cast<std::uint32_t>(totals[value]);
      }
      start_offsets_[boundary.range] = counts_.Total();
      continue;
    }
    ByteHistogram range_counts{};
    for (std::size_t value = 0; value < totals.size(); ++value) {
      range_counts[value] = static_cast<std::uint32_t>(static_cast<std::uint32_t>(totals[value]) -
                                                       start_counts_[boundary.range][value]);
    }
    results_[boundary.range] = {ShannonEntropy(range_counts),
                                counts_.Total() - start_offsets_[boundary.range]};
  }
}

void RangeEntropy::Add(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    if (next_boundary_ < boundaries_.size() &&
        boundaries_[next_boundary_].offset - position_ < bytes.size()) {
      const auto before = static_cast<std::size_t>(boundaries_[next_boundary_].offset - position_);
      counts_.Add(bytes.first(before));
      position_ += before;
      bytes = bytes.subspan(before);
      CrossBoundaries(position_);
      continue;
    }
    counts_.Add(bytes);
    position_ += bytes.size();
    bytes = {};
  }
}

void RangeEntropy::Finish() {
  // A boundary at the stream's end, and any past it, is crossed here.
  CrossBoundaries(UINT64_MAX);
  whole_entropy_ = ShannonEntropy(counts_.Totals());
}

}  // namespace tarvil
