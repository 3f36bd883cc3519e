// ReportText: a dumper's growing report text, with the one cap that stops a hostile walk.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "job/buffer_limits.h"
#include "job/text_format.h"

namespace tarvil {

class ReportText {
 public:
  explicit ReportText(std::size_t cap = kReportTextCap) : cap_(cap) {}

  // Appends `text` whole, or, when it would take the text past the cap, leaves it and
  // everything after it out. Returns false from then on, so that walks know to stop.
  bool Append(std::u16string_view text);

  // Appends `format` with `args` (see AppendFormat) under the same rule as Append, formatting
  // straight into the text.
  bool AppendFormatted(std::u16string_view format, std::initializer_list<FormatArg> args);

  // Empties the text and lifts the cut.
  void Clear();

  [[nodiscard]] bool IsCut() const { return cut_; }
  [[nodiscard]] bool Empty() const { return text_.empty(); }
  [[nodiscard]] std::size_t Length() const { return text_.size(); }
  [[nodiscard]] std::u16string_view View() const { return text_; }

 private:
  std::u16string text_;
  std::size_t cap_;
  bool cut_ = false;
};

// Formats one line (see AppendFormat) and appends it; false once the text has been cut.
template <typename... Args>
bool AppendLine(ReportText& report, std::u16string_view format, const Args&... args) {
  return report.AppendFormatted(format, {FormatArg(args)...});
}

}  // namespace tarvil
