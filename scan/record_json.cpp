// The members of a record's fields, as numbers or in the shape of their names.
#include "scan/record_json.h"

#include "scan/fact_part.h"
#include "scan/json_fields.h"

namespace tarvil {

void WriteFieldMember(JsonWriter& json, std::u16string_view name, std::uint64_t value,
                      std::span<const FieldShape> shapes) {
  for (const FieldShape& shape : shapes) {
    if (shape.field != name) continue;
    // The fields decoded by name are at most 32 bits wide; a directory is two such halves.
    const auto narrow = static_cast<std::uint32_t>(value);
    if (shape.form == FieldShape::Form::kDirectory) {
      json.Key(name);
      json.StartObject();
      json.Key(u"VirtualAddress");
      json.Uint(value & 0xFFFFFFFFu);
      json.Key(u"Size");
      json.Uint(value >> 32);
      json.EndObject();
    } else if (shape.form == FieldShape::Form::kFlags) {
      WriteFlags(json, name, narrow, shape.flags);
    } else {
      WriteNamedValue(json, name, narrow, shape.values);
    }
    return;
  }
  json.Key(name);
  json.Uint(value);
}

}  // namespace tarvil
