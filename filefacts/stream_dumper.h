// StreamDumper: the file's alternate data streams.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "job/contract/error_reporter.h"
#include "job/contract/report_text.h"
#include "platform/files.h"

namespace tarvil {

class StreamDumper {
 public:
  explicit StreamDumper(std::size_t text_cap = kReportTextCap) : report_(text_cap) {}
  // Sends the text held so far, and all text written later, to `sink`.
  void StreamTo(TextSink& sink) {
    report_.StreamTo(sink);
    errors_.FollowText(&sink);
  }
  // Forgets any earlier file and text, then copies the path; a null path is refused with
  // "Input file cant be empty.".
  bool Open(const char16_t* path);
  // Lists every named stream, or says that there is none; a file that cannot be opened has none.
  std::u16string_view Dump();

 private:
  std::u16string path_;
  ReportText report_;
  ErrorReporter errors_;
  platform::File file_;  // held until the dumper goes
};

}  // namespace tarvil
