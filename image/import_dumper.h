// ImportDumper: the DOS and PE signatures and the imported DLLs with their functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "job/error_reporter.h"
#include "job/report_text.h"

namespace tarvil {

class ImportDumper {
 public:
  // Copies the path; a null path is refused with "Input file cant be empty.".
  bool Open(const char16_t* path);
  // The import text; empty when the file could not be mapped.
  std::u16string_view Dump();

 private:
  std::u16string path_;
  ReportText report_;
  ErrorReporter errors_;
};

}  // namespace tarvil
