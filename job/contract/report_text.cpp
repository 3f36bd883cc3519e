// ReportText: appending under the cap, to the held text or to the connected sink.
#include "job/contract/report_text.h"

namespace tarvil {

void ReportText::StreamTo(TextSink& sink) {
  sink_ = &sink;
  if (!held_.empty()) sink.Write(held_);
  held_.clear();
  held_.shrink_to_fit();
}

void ReportText::Emit(std::u16string_view text) {
  if (sink_ != nullptr) {
    sink_->Write(text);
  } else {
    held_.append(text);
  }
}

bool ReportText::Append(std::u16string_view text) {
  if (cut_) return false;
  if (text.size() > cap_ - length_) {
    cut_ = true;
    return false;
  }
  Emit(text);
  length_ += text.size();
  return true;
}

bool ReportText::AppendFormatted(std::u16string_view format,
                                 std::initializer_list<FormatArg> args) {
  if (cut_) return false;
  if (!HasTextSource(args)) {
    line_.clear();
    AppendFormat(line_, format, args, name_units_);
    return Append(line_);
  }
  CountingSink counter;
  FormatTo(counter, format, args, name_units_);
  if (counter.Units() > cap_ - length_) {
    cut_ = true;
    return false;
  }
  if (sink_ != nullptr) {
    FormatTo(*sink_, format, args, name_units_);
  } else {
    AppendFormat(held_, format, args, name_units_);
  }
  length_ += counter.Units();
  return true;
}

void ReportText::Clear() {
  held_.clear();
  sink_ = nullptr;
  length_ = 0;
  cut_ = false;
}

void ReportText::Reset(std::size_t cap) {
  Clear();
  cap_ = cap;
}

}  // namespace tarvil
