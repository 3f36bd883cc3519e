// Table rows of report texts and the two decoders that every flag and value table uses.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "job/contract/report_text.h"

namespace tarvil {

// A flag row: the line is appended when every bit of `mask` in the value equals `bits`. Single
// flags have mask == bits; a multi-bit field value (such as a section's alignment) is a row with
// the field's mask and one of its values.
struct FlagRow {
  std::uint32_t mask;
  std::uint32_t bits;
  std::u16string_view line;
};

// A value row: the line stands for exactly one value of a field.
struct ValueRow {
  std::uint32_t value;
  std::u16string_view line;
};

// Appends the line of every matching row, in row order, formatted with the whole value (a line
// without a conversion stands as it is); false once the report has been cut.
inline bool AppendSetFlags(ReportText& report, std::uint32_t value, std::span<const FlagRow> rows) {
  for (const FlagRow& row : rows) {
    if ((value & row.mask) == row.bits && !AppendLine(report, row.line, value)) return false;
  }
  return true;
}

// The row for `value`, or none.
inline const ValueRow* FindRow(std::uint32_t value, std::span<const ValueRow> rows) {
  for (const ValueRow& row : rows) {
    if (row.value == value) return &row;
  }
  return nullptr;
}

}  // namespace tarvil
