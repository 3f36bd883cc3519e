// VisitedDirectories: two sorted arrays, the small one merged into the large one when full.
#include "scan/visited_directories.h"

#include <algorithm>
#include <iterator>

namespace tarvil {

bool VisitedDirectories::Insert(const platform::FileIdentity& identity) {
  if (std::binary_search(merged_.begin(), merged_.end(), identity)) return false;
  const auto place = std::lower_bound(newest_.begin(), newest_.end(), identity);
  if (place != newest_.end() && *place == identity) return false;
  newest_.insert(place, identity);
  if (newest_.size() >= kNewest) {
    std::vector<platform::FileIdentity> both;
    both.reserve(merged_.size() + newest_.size());
    std::merge(merged_.begin(), merged_.end(), newest_.begin(), newest_.end(),
               std::back_inserter(both));
    merged_ = std::move(both);
    newest_.clear();
  }
  return true;
}

}  // namespace tarvil
