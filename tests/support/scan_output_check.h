// Checks tarvil-scan output the way a consumer reads it: a real JSON parser and the schema.
#pragma once

#include <string>

namespace tarvil::test {

// The schema of one scanned file's object, in the source tree.
std::string ScanSchemaPath();

// Empty when every line of the JSON Lines file `path` is valid UTF-8, one JSON object and valid
// against the schema (tests/support/check_scan_output.py, with Debian's python3-jsonschema);
// otherwise the problems, one a line.
std::string ScanOutputProblems(const std::string& path);

// The problems of one object (a line without its line end), as ScanOutputProblems gives them.
// The Windows tests have no interpreter with the schema module at hand and give none: the objects
// of that build are checked on Linux, where scripts/compare-windows-scans.sh runs the checker on
// what tarvil-scan.exe wrote under Wine.
std::string ObjectSchemaProblems(const std::string& object);

}  // namespace tarvil::test
