// The members of a record's fields: each field of the record's list under its published name.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "pe/record_fields.h"
#include "scan/field_names.h"
#include "scan/json_writer.h"

namespace tarvil {

// A field written as an object instead of a number: {"value", "flags"} by the names of its set
// bits, {"value", "name"} by a table of values, or a data directory's {"VirtualAddress", "Size"}.
struct FieldShape {
  enum class Form { kFlags, kTableName, kDirectory };
  std::u16string_view field;
  Form form = Form::kFlags;
  std::span<const FlagName> flags = {};
  std::span<const ValueName> values = {};
};

constexpr FieldShape FlagsShape(std::u16string_view field, std::span<const FlagName> names) {
  return {.field = field, .form = FieldShape::Form::kFlags, .flags = names};
}

// A data directory held as a field of 8 bytes, VirtualAddress in its low half.
constexpr FieldShape DirectoryShape(std::u16string_view field) {
  return {.field = field, .form = FieldShape::Form::kDirectory};
}

constexpr FieldShape NamedShape(std::u16string_view field, std::span<const ValueName> names) {
  return {.field = field, .form = FieldShape::Form::kTableName, .values = names};
}

// True when each of `shapes` names a field of `fields`, so that a misspelt shape cannot leave its
// field a plain number.
consteval bool ShapesNameFields(std::span<const FieldShape> shapes,
                                std::span<const platform::RecordField> fields) {
  for (const FieldShape& shape : shapes) {
    bool found = false;
    for (const platform::RecordField& field : fields) found = found || field.name == shape.field;
    if (!found) return false;
  }
  return true;
}

// `name`: `value`, in the shape `shapes` gives a field of that name, else as a number.
void WriteFieldMember(JsonWriter& json, std::u16string_view name, std::uint64_t value,
                      std::span<const FieldShape> shapes);

// One member per field of `fields`, in list order.
template <typename Record>
void WriteRecordFields(JsonWriter& json, const Record& record,
                       std::span<const platform::RecordField> fields,
                       std::span<const FieldShape> shapes = {}) {
  for (const platform::RecordField& field : fields) {
    WriteFieldMember(json, field.name, platform::FieldValue(record, field), shapes);
  }
}

}  // namespace tarvil
