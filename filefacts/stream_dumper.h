// StreamDumper: the file's alternate data streams.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "job/error_reporter.h"
#include "job/report_text.h"

namespace tarvil {

class StreamDumper {
 public:
  // Copies the path; a null path is refused with "Input file cant be empty.".
  bool Open(const char16_t* path);
  std::u16string_view Dump();

 private:
  std::u16string path_;
  ReportText report_;
  ErrorReporter errors_;
};

}  // namespace tarvil
