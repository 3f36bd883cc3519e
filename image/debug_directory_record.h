// DebugDirectoryRecord: one walk of the debug directory, held for a view that writes it later.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "image/debug_directory.h"

namespace tarvil {

// Holds what ReadDebugDirectory hands, in its order, taking every entry the walk reads: at most
// kDebugEntryLimit entries, each with at most two problems before it, and three of the
// directory's own. The CodeView paths stay views of the file, valid while its view is. The facts
// of the image (whether the build is reproducible) are then known before anything is written.
class DebugDirectoryRecord final : public DebugVisitor {
 public:
  void OnDebugDirectory(const DebugDirectoryFacts& facts) override { directory_ = facts; }
  bool OnDebugEntry(const DebugEntry& entry) override {
    facts_.push_back(entry);
    return true;
  }
  void OnProblem(const DebugProblem& problem) override { facts_.push_back(problem); }
  void OnDebugDirectoryEnd(const DebugDirectoryEnd& end) override { end_ = end; }

  // An IMAGE_DEBUG_TYPE_REPRO entry was read: the image's time stamps are a hash, not times.
  [[nodiscard]] bool Reproducible() const { return end_ && end_->reproducible; }

  // Hands the walk to `visitor` as it came. Once the visitor wants no more entries (its cap), the
  // later entries are not handed; the problems and the end, which the walk counted whole, are.
  void Replay(DebugVisitor& visitor) const;

 private:
  std::optional<DebugDirectoryFacts> directory_;
  std::vector<std::variant<DebugEntry, DebugProblem>> facts_;
  std::optional<DebugDirectoryEnd> end_;
};

}  // namespace tarvil
