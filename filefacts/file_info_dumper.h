// FileInfoDumper: the file attributes, time stamps and size.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "job/contract/error_reporter.h"
#include "job/contract/report_text.h"
#include "platform/file_attributes.h"

namespace tarvil {

// The attribute checklist and the three time lines of the facts the system gave for a file;
// false once the text is cut.
bool AppendFileFacts(ReportText& report, const platform::WIN32_FILE_ATTRIBUTE_DATA& facts);

class FileInfoDumper {
 public:
  explicit FileInfoDumper(std::size_t text_cap = kReportTextCap) : report_(text_cap) {}
  // Copies the path; a null path is refused with "Input file cant be empty.".
  bool Open(const char16_t* path);
  // Its messages follow the text already written to `sink`; its own text is held until whole.
  void FollowText(TextSink& sink) { errors_.FollowText(&sink); }
  // The text, or none when the file's attributes or size could not be read.
  std::optional<std::u16string_view> Dump();

 private:
  std::u16string path_;
  ReportText report_;
  ErrorReporter errors_;
};

}  // namespace tarvil
