// SectionDumper: the second section listing, in the text report only.
#pragma once

#include <string>
#include <string_view>

#include "job/contract/error_reporter.h"
#include "job/contract/report_text.h"
#include "pe/image_help.h"

namespace tarvil {

class SectionDumper {
 public:
  explicit SectionDumper(std::size_t text_cap = kReportTextCap) : report_(text_cap) {}
  // Sends the text held so far, and all text written later, to `sink`.
  void StreamTo(TextSink& sink) {
    report_.StreamTo(sink);
    errors_.FollowText(&sink);
  }
  // Copies the path and maps the image; a null path is refused with "Input file cant be
  // empty.". A failed map shows "Map and Load file failed, code: %d" and leaves the title and a
  // not-found line in the text. True when mapped.
  bool Open(const char16_t* path);
  void Dump();
  [[nodiscard]] std::u16string_view Text() const { return report_.View(); }

 private:
  std::u16string path_;
  ReportText report_;
  platform::LOADED_IMAGE image_;  // all zero while nothing is mapped
  ErrorReporter errors_;
};

}  // namespace tarvil
