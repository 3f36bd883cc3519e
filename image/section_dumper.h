// SectionDumper: the second section listing, in the text report only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "job/error_reporter.h"
#include "job/report_text.h"

namespace tarvil {

class SectionDumper {
 public:
  // Copies the path; a null path is refused with "Input file cant be empty.".
  bool Open(const char16_t* path);
  void Dump();
  [[nodiscard]] std::u16string_view Text() const { return report_.View(); }

 private:
  std::u16string path_;
  ReportText report_;
  ErrorReporter errors_;
};

}  // namespace tarvil
