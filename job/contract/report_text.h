// ReportText: a dumper's report text under the one cap, held or passed on as it is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "job/contract/buffer_limits.h"
#include "job/contract/text_format.h"
#include "job/contract/text_sink.h"

namespace tarvil {

// The text is held until a writer connects a sink; from then on every line goes straight to the
// sink and only its length is kept, so a dumper's text is never held whole in a report run.
// Tests and the writers' bounded areas read the held text.
class ReportText {
 public:
  explicit ReportText(std::size_t cap = kReportTextCap) : cap_(cap) {}

  // Passes what is held to `sink` and sends all later text there as it is appended.
  void StreamTo(TextSink& sink);
  // Forgets the sink (which is about to go); later text is held again.
  void StopStreaming() { sink_ = nullptr; }

  // Appends `text` whole, or, when it would take the text past the cap, leaves it and
  // everything after it out. Returns false from then on, so that walks know to stop.
  bool Append(std::u16string_view text);

  // Appends `format` with `args` (see FormatTo) under the same rule as Append. A line with a
  // name produced in pieces is measured first and then written without being held.
  bool AppendFormatted(std::u16string_view format, std::initializer_list<FormatArg> args);

  // How the names in later lines show their lone surrogates (see NameUnits).
  void SetNameUnits(NameUnits units) { name_units_ = units; }

  // Empties the text, forgets the sink and lifts the cut; the cap stays.
  void Clear();
  // Empties the text like Clear and sets a new cap.
  void Reset(std::size_t cap);

  [[nodiscard]] bool IsCut() const { return cut_; }
  [[nodiscard]] std::size_t Cap() const { return cap_; }
  // Whether nothing has been appended, held or streamed.
  [[nodiscard]] bool Empty() const { return length_ == 0; }
  // The units appended so far, held or streamed.
  [[nodiscard]] std::uint64_t Length() const { return length_; }
  // The text held, which is all of it until a sink is connected.
  [[nodiscard]] std::u16string_view View() const { return held_; }

 private:
  void Emit(std::u16string_view text);

  std::u16string held_;
  TextSink* sink_ = nullptr;
  std::uint64_t length_ = 0;
  std::size_t cap_;
  NameUnits name_units_ = NameUnits::kKept;
  bool cut_ = false;
  std::u16string line_;  // one formatted line on its way
};

// Formats one line (see FormatTo) and appends it; false once the text has been cut.
template <typename... Args>
bool AppendLine(ReportText& report, std::u16string_view format, const Args&... args) {
  return report.AppendFormatted(format, {FormatArg(args)...});
}

// The same for a literal format, whose length is known here instead of being counted at run
// time on every line.
template <std::size_t N, typename... Args>
bool AppendLine(ReportText& report, const char16_t (&format)[N], const Args&... args) {
  return report.AppendFormatted(std::u16string_view(format, N - 1), {FormatArg(args)...});
}

}  // namespace tarvil
