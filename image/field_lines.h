// The report's field lines: "Name: value", each value taken through its record's field list.
#pragma once

#include <span>
#include <string_view>

#include "job/contract/report_text.h"
#include "pe/record_fields.h"

namespace tarvil {

// Appends one line per field of `fields`, in that order: the field's name and its value in
// eight or more upper-case hexadecimal digits (a 64-bit value prints whole); false once the
// report has been cut.
template <typename Record>
bool AppendFieldLines(ReportText& report, const Record& record,
                      std::span<const platform::RecordField> fields) {
  for (const platform::RecordField& field : fields) {
    if (!AppendLine(report, u"TAG_START_TEXT%s: %08XTAG_END_TEXT\n", field.name,
                    platform::FieldValue(record, field))) {
      return false;
    }
  }
  return true;
}

// A line of the report's own text for a field it shows out of the record's order; the text
// names the field, and the value is the field's.
struct FieldLine {
  std::u16string_view format;
  platform::RecordField field;
};

// True when each line's text is "TAG_START_TEXT" and then its field's name and ": ", so that a
// line cannot show one field under another's name.
consteval bool LinesNameTheirFields(std::span<const FieldLine> lines) {
  constexpr std::u16string_view kStart = u"TAG_START_TEXT";
  for (const FieldLine& line : lines) {
    const std::u16string_view rest = line.format.substr(kStart.size());
    if (!line.format.starts_with(kStart) || !rest.starts_with(line.field.name) ||
        !rest.substr(line.field.name.size()).starts_with(u": ")) {
      return false;
    }
  }
  return true;
}

// Appends each of `lines` with its field's value; false once the report has been cut.
template <typename Record>
bool AppendFieldLines(ReportText& report, const Record& record, std::span<const FieldLine> lines) {
  for (const FieldLine& line : lines) {
    if (!AppendLine(report, line.format, platform::FieldValue(record, line.field))) return false;
  }
  return true;
}

}  // namespace tarvil
