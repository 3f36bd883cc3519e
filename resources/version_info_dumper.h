// VersionInfoDumper: the fixed part of the version resource.
#pragma once

#include <string>
#include <string_view>

#include "job/contract/error_reporter.h"
#include "job/contract/report_text.h"
#include "pe/pe_records.h"
#include "pe/version_info.h"

namespace tarvil {

// The version text of a file whose version data is `block`; none when the file has no version
// resource: the title, then the fixed information, or the one "No Version Information!" line.
void AppendVersionInformation(ReportText& report, const platform::VersionBlock* block);

class VersionInfoDumper {
 public:
  explicit VersionInfoDumper(std::size_t text_cap = kReportTextCap) : report_(text_cap) {}
  // Sends the text held so far, and all text written later, to `sink`.
  void StreamTo(TextSink& sink) {
    report_.StreamTo(sink);
    errors_.FollowText(&sink);
  }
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
