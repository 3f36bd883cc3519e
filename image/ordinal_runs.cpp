// OrdinalRuns: sorted levels that merge like a binary counter.
#include "image/ordinal_runs.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace tarvil {

std::optional<std::uint64_t> OrdinalRuns::EndOf(std::uint64_t position) const {
  const Run* best = nullptr;
  for (const std::vector<Run>& level : levels_) {
    const auto after =
        std::upper_bound(level.begin(), level.end(), position,
                         [](std::uint64_t value, const Run& run) { return value < run.start; });
    if (after == level.begin()) continue;
    const Run& candidate = *std::prev(after);
    if (best == nullptr || candidate.start > best->start) best = &candidate;
  }
  if (best == nullptr || position >= best->end) return std::nullopt;
  return best->end;
}

std::optional<std::uint64_t> OrdinalRuns::NextStartAfter(std::uint64_t position) const {
  std::optional<std::uint64_t> next;
  for (const std::vector<Run>& level : levels_) {
    const auto after =
        std::upper_bound(level.begin(), level.end(), position,
                         [](std::uint64_t value, const Run& run) { return value < run.start; });
    if (after != level.end() && (!next || after->start < *next)) next = after->start;
  }
  return next;
}

void OrdinalRuns::Add(std::uint64_t start, std::uint64_t end) {
  std::vector<Run> carry{{start, end}};
  for (std::size_t level = 0;; ++level) {
    if (level == levels_.size()) levels_.emplace_back();
    if (levels_[level].empty()) {
      levels_[level] = std::move(carry);
      return;
    }
    std::vector<Run> merged;
    merged.reserve(levels_[level].size() + carry.size());
    std::merge(levels_[level].begin(), levels_[level].end(), carry.begin(), carry.end(),
               std::back_inserter(merged),
               [](const Run& a, const Run& b) { return a.start < b.start; });
    levels_[level].clear();
    levels_[level].shrink_to_fit();
    carry = std::move(merged);
  }
}

}  // namespace tarvil
