// The report's field lines: "Name: value", each value taken through its record's field list.
#pragma once

#include <span>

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

}  // namespace tarvil
