// OrdinalRuns against a plain map of the same runs, on random tables of ordinal stretches.
#include "image/ordinal_runs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <vector>

namespace tarvil::test {
namespace {

// The runs as the import walk leaves them: each starts at an entry and ends where the stretch
// of ordinal entries holding it ends, so two runs are apart or end together.
class RunModel {
 public:
  [[nodiscard]] std::optional<std::uint64_t> EndOf(std::uint64_t position) const {
    auto after = runs_.upper_bound(position);
    if (after == runs_.begin()) return std::nullopt;
    const auto& [start, end] = *std::prev(after);
    if (position >= end) return std::nullopt;
    return end;
  }
  [[nodiscard]] std::optional<std::uint64_t> NextStartAfter(std::uint64_t position) const {
    const auto after = runs_.upper_bound(position);
    if (after == runs_.end()) return std::nullopt;
    return after->first;
  }
  void Add(std::uint64_t start, std::uint64_t end) { runs_[start] = end; }
  [[nodiscard]] const std::map<std::uint64_t, std::uint64_t>& Runs() const { return runs_; }

 private:
  std::map<std::uint64_t, std::uint64_t> runs_;
};

// Positions on one grid of `width` bytes: each entry is an ordinal or not, in stretches.
std::vector<bool> RandomStretches(std::mt19937& random, std::size_t entries) {
  std::vector<bool> ordinal(entries);
  std::uniform_int_distribution<int> length(1, 40);
  bool in_stretch = false;
  for (std::size_t at = 0; at < entries;) {
    const auto count = static_cast<std::size_t>(length(random)) * (in_stretch ? 3 : 1);
    for (std::size_t i = 0; i < count && at < entries; ++i) ordinal[at++] = in_stretch;
    in_stretch = !in_stretch;
  }
  return ordinal;
}

void ExpectSameAnswers(const OrdinalRuns& runs, const RunModel& model, std::uint64_t position) {
  EXPECT_EQ(runs.EndOf(position), model.EndOf(position)) << "EndOf(" << position << ")";
  EXPECT_EQ(runs.NextStartAfter(position), model.NextStartAfter(position))
      << "NextStartAfter(" << position << ")";
}

// Runs are added where the walk adds them: at entries that no known run holds, in random order,
// so that later runs start before, between and inside earlier ones. After every addition the
// answers agree with the model at every start and end, one either side of them, and elsewhere.
TEST(OrdinalRunsTest, AgreesWithAMapOfTheRunsAsTheyAreAdded) {
  std::mt19937 random(20240611);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    const std::uint64_t width = trial % 2 == 0 ? 8 : 4;
    const std::uint64_t base = trial % 3 == 0 ? 0 : 0x1000 + 4 * static_cast<std::uint64_t>(trial);
    const std::vector<bool> ordinal = RandomStretches(random, 600);
    std::vector<std::uint64_t> stretch_end(ordinal.size() + 1, 0);
    for (std::size_t at = ordinal.size(); at-- > 0;) {
      stretch_end[at] = ordinal[at]
                            ? (at + 1 < ordinal.size() && ordinal[at + 1] ? stretch_end[at + 1]
                                                                          : base + (at + 1) * width)
                            : 0;
    }
    const auto position_of = [&](std::size_t entry) { return base + entry * width; };

    OrdinalRuns runs;
    RunModel model;
    std::uniform_int_distribution<std::size_t> pick(0, ordinal.size() - 1);
    for (int attempt = 0; attempt < 150; ++attempt) {
      const std::size_t entry = pick(random);
      if (!ordinal[entry] || model.EndOf(position_of(entry))) continue;
      runs.Add(position_of(entry), stretch_end[entry]);
      model.Add(position_of(entry), stretch_end[entry]);
      for (const auto& [start, end] : model.Runs()) {
        for (const std::uint64_t position : {start - 1, start, start + 1, end - 1, end, end + 1}) {
          ExpectSameAnswers(runs, model, position);
        }
      }
      ExpectSameAnswers(runs, model, position_of(pick(random)));
      if (testing::Test::HasFailure()) return;
    }
    ExpectSameAnswers(runs, model, 0);
    ExpectSameAnswers(runs, model, ~std::uint64_t{0});
  }
}

}  // namespace
}  // namespace tarvil::test
