// Replaying a held walk of the debug directory.
#include "image/debug_directory_record.h"

namespace tarvil {

void DebugDirectoryRecord::Replay(DebugVisitor& visitor) const {
  if (directory_) visitor.OnDebugDirectory(*directory_);
  bool taking_entries = true;
  for (const std::variant<DebugEntry, DebugProblem>& fact : facts_) {
    if (const DebugProblem* problem = std::get_if<DebugProblem>(&fact)) {
      visitor.OnProblem(*problem);
    } else if (taking_entries) {
      taking_entries = visitor.OnDebugEntry(std::get<DebugEntry>(fact));
    }
  }
  if (end_) visitor.OnDebugDirectoryEnd(*end_);
}

}  // namespace tarvil
