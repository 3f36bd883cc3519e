// VisitedDirectories: the directories a walk that follows links has entered, so that it enters
// each one once and a loop of links ends.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/directories.h"

namespace tarvil {

// A sorted array with a small sorted array of the newest beside it, merged into it whenever that
// fills: 16 bytes a directory, a lookup in logarithmic time and an insertion in amortized time
// of the array's size over the small one's.
class VisitedDirectories {
 public:
  // True when `identity` was not there before (it is now).
  [[nodiscard]] bool Insert(const platform::FileIdentity& identity);
  [[nodiscard]] std::size_t Size() const { return merged_.size() + newest_.size(); }

  static constexpr std::size_t kNewest = 4096;

 private:
  std::vector<platform::FileIdentity> merged_;
  std::vector<platform::FileIdentity> newest_;
};

}  // namespace tarvil
