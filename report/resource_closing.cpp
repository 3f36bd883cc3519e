// The "No Resource Found." rule, decided by the listing's length alone.
#include "report/resource_closing.h"

namespace tarvil {

void AppendNoResourceFoundWhenEmpty(ResourceDumper& resources) {
  if (resources.TextLength() == kResourceTitleLine.size()) {
    resources.AppendToReport(kNoResourceFoundLine);
  }
}

}  // namespace tarvil
