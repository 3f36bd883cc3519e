// ReportText: appending under the cap.
#include "job/report_text.h"

namespace tarvil {

bool ReportText::Append(std::u16string_view text) {
  if (cut_) return false;
  if (text.size() > cap_ - text_.size()) {
    cut_ = true;
    return false;
  }
  text_.append(text);
  return true;
}

bool ReportText::AppendFormatted(std::u16string_view format,
                                 std::initializer_list<FormatArg> args) {
  if (cut_) return false;
  const std::size_t before = text_.size();
  AppendFormat(text_, format, args);
  if (text_.size() > cap_) {
    text_.resize(before);
    cut_ = true;
    return false;
  }
  return true;
}

void ReportText::Clear() {
  text_.clear();
  cut_ = false;
}

}  // namespace tarvil
