// ObjectSchemaProblems on Windows: no checker runs here; the Linux side checks this build's output.
#include "tests/support/scan_output_check.h"

namespace tarvil::test {

std::string ObjectSchemaProblems(const std::string&) { return {}; }

}  // namespace tarvil::test
