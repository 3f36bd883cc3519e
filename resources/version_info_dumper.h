// VersionInfoDumper: the fixed part of the version resource.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "job/error_reporter.h"
#include "job/report_text.h"
#include "platform/pe_records.h"

namespace tarvil {

class VersionInfoDumper {
 public:
  explicit VersionInfoDumper(std::size_t text_cap = kReportTextCap) : report_(text_cap) {}
  // Sends the text held so far, and all text written later, to `sink`.
  void StreamTo(TextSink& sink) { report_.StreamTo(sink); }
  // Copies the path; a null path is refused with "Input file cant be empty.".
  bool Open(const char16_t* path);
  void Dump();
  [[nodiscard]] std::u16string_view Text() const { return report_.View(); }

 private:
  void DumpFixedInfo(const platform::VS_FIXEDFILEINFO& fixed_info);
  void AppendNoVersionInformation(bool with_line_end);

  std::u16string path_;
  ReportText report_;
  ErrorReporter errors_;
};

}  // namespace tarvil
