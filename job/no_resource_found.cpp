// The "No Resource Found." rule, decided by the listing's length alone.
#include "job/no_resource_found.h"

namespace tarvil {

void AppendNoResourceFoundWhenEmpty(ResourceDumper& resources) {
  if (resources.TextLength() == kResourceTitleLine.size()) {
    resources.AppendToReport(kNoResourceFoundLine);
  }
}

}  // namespace tarvil
