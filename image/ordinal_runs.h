// OrdinalRuns: the runs of by-ordinal lookup entries already walked, so none is walked twice.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tarvil {

// Known runs [start, end) of one grid of entry positions (one position modulo the entry width).
// A run that starts inside another one ends where it ends, so the run with the greatest start
// at or before a position is the only one that can hold it. The runs sit in sorted arrays of
// doubling sizes: 16 bytes per run, a logarithmic search, and amortized logarithmic inserts.
class OrdinalRuns {
 public:
  // The end of the known run that holds `position`, or none.
  [[nodiscard]] std::optional<std::uint64_t> EndOf(std::uint64_t position) const;
  // The smallest start of a known run after `position`, or none.
  [[nodiscard]] std::optional<std::uint64_t> NextStartAfter(std::uint64_t position) const;
  void Add(std::uint64_t start, std::uint64_t end);

 private:
  struct Run {
    std::uint64_t start;
    std::uint64_t end;
  };
  std::vector<std::vector<Run>> levels_;  // level i is empty or holds 2^i runs, by start
};

}  // namespace tarvil
