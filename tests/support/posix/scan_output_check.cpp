// ScanOutputProblems on Linux: Debian's Python and its jsonschema module check the lines.
#include "tests/support/scan_output_check.h"

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {

std::string ScanSchemaPath() {
  return std::string(TARVIL_SOURCE_DIR) + "/scan/tarvil-scan.schema.json";
}

std::string ScanOutputProblems(const std::string& path) {
  // Debian's interpreter by its full path: another python3 on PATH may lack the module.
  const ProgramRun run =
      RunProgram("/usr/bin/python3",
                 {std::string(TARVIL_SOURCE_DIR) + "/tests/support/check_scan_output.py",
                  ScanSchemaPath(), path},
                 ".");
  if (run.exit_status == 0) return {};
  return run.standard_output + run.standard_error +
         (run.exit_status < 0 ? "the checker did not run\n" : "");
}

std::string ObjectSchemaProblems(const std::string& object) {
  const TempDir dir;
  return ScanOutputProblems(dir.Write("object.jsonl", object + "\n"));
}

}  // namespace tarvil::test
