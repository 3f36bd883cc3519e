// The schema's part of each record against the record's field list: the same fields, in the same
// order, each bounded by its width, and required where the scan always writes it.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/pointer.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/clr_header.h"
#include "image/header_walk.h"
#include "image/tls_directory.h"
#include "pe/record_fields.h"
#include "tests/support/report_files.h"

namespace tarvil::test {
namespace {

using platform::RecordField;

struct Field {
  std::string name;
  std::uint32_t width = 0;
};

std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

std::vector<Field> FieldsOf(std::span<const RecordField> fields) {
  std::vector<Field> result;
  for (const RecordField& field : fields) result.push_back({Narrow(field.name), field.width});
  return result;
}

// The load configuration's members follow the PE32 record for both layouts; each is as wide as
// its wider layout makes it.
std::vector<Field> LoadConfigFields() {
  std::vector<Field> result = FieldsOf(platform::kLoadConfig32Fields);
  for (Field& field : result) {
    for (const RecordField& wide : platform::kLoadConfig64Fields) {
      if (Narrow(wide.name) == field.name) field.width = std::max(field.width, wide.width);
    }
  }
  return result;
}

const rapidjson::Document& Schema() {
  static const rapidjson::Document schema = [] {
    const std::string text =
        FileText(std::string(TARVIL_SOURCE_DIR) + "/scan/tarvil-scan.schema.json");
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    return document;
  }();
  return schema;
}

const rapidjson::Value* At(const std::string& pointer) {
  return rapidjson::Pointer(pointer.c_str()).Get(const_cast<rapidjson::Document&>(Schema()));
}

bool IsU32(const rapidjson::Value& entry) {
  return entry.IsObject() && entry.HasMember("$ref") &&
         std::string(entry["$ref"].GetString()) == "#/$defs/u32";
}

// A data directory: {"VirtualAddress", "Size"}, both 32 bits.
bool IsDirectory(const rapidjson::Value& entry) {
  if (!entry.HasMember("properties")) return false;
  const rapidjson::Value& properties = entry["properties"];
  return properties.MemberCount() == 2 && properties.HasMember("VirtualAddress") &&
         properties.HasMember("Size") && IsU32(properties["VirtualAddress"]) &&
         IsU32(properties["Size"]);
}

// Why the schema's entry `entry` does not fit a field of `width` bytes; empty when it does. A
// number is bounded by its width; a field shown by name or by flags is at most 32 bits, and a
// data directory is a field of 8.
std::string Misfit(const rapidjson::Value& entry, std::uint32_t width) {
  static const char* const kUnsigned[] = {"", "#/$defs/u8", "#/$defs/u16", "", "#/$defs/u32", "",
                                          "", "",           "#/$defs/u64"};
  if (entry.HasMember("$ref")) {
    const std::string ref = entry["$ref"].GetString();
    if (ref == kUnsigned[width]) return "";
    if ((ref == "#/$defs/flags" || ref == "#/$defs/named_value") && width <= 4) return "";
    return "is " + ref + " for a field of " + std::to_string(width) + " bytes";
  }
  if (width == 8 && IsDirectory(entry)) return "";
  const std::uint64_t maximum =
      width == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * width)) - 1;
  if (entry.HasMember("type") && std::string(entry["type"].GetString()) == "integer" &&
      entry.HasMember("minimum") && entry["minimum"].GetUint64() == 0 &&
      entry.HasMember("maximum") && entry["maximum"].GetUint64() == maximum) {
    return "";
  }
  return "has no bound of " + std::to_string(width) + " bytes";
}

bool Holds(const rapidjson::Value& names, const std::string& name) {
  for (const rapidjson::Value& each : names.GetArray()) {
    if (name == each.GetString()) return true;
  }
  return false;
}

struct RecordPart {
  const char* what;
  std::string properties;                // the pointer to the part's "properties"
  std::vector<Field> fields;             // the record's list
  std::string required;                  // the pointer to the names that must be there, or none
  std::vector<std::string> optional_of;  // fields that list leaves out on purpose
};

std::vector<RecordPart> RecordParts() {
  return {
      {"file header",
       "/$defs/file_header/properties",
       FieldsOf(platform::kFileHeaderFields),
       "/$defs/file_header/required",
       {}},
      // BaseOfData is PE32's alone.
      {"optional header",
       "/$defs/optional_header/properties",
       FieldsOf(kOptionalHeaderFields),
       "/$defs/optional_header/required",
       {"BaseOfData"}},
      {"section header",
       "/$defs/section/properties",
       FieldsOf(platform::kSectionHeaderFields),
       "/$defs/section/required",
       {}},
      // A field is there only when the record's Size covers it.
      {"load configuration", "/$defs/load_config/anyOf/1/properties", LoadConfigFields(), "", {}},
      {"export directory",
       "/$defs/exports/anyOf/1/properties",
       FieldsOf(platform::kExportDirectoryFields),
       "/$defs/exports/anyOf/1/dependentRequired/offset",
       {}},
      {"delay-load descriptor",
       "/$defs/delay_descriptor/properties",
       FieldsOf(platform::kDelayLoadDescriptorFields),
       "/$defs/delay_descriptor/required",
       {}},
      {"TLS directory",
       "/$defs/tls/anyOf/1/properties",
       FieldsOf(kTlsDirectoryFields),
       "/$defs/tls/anyOf/1/dependentRequired/offset",
       {}},
      {"debug directory entry",
       "/$defs/debug_entry/properties",
       FieldsOf(platform::kDebugDirectoryFields),
       "/$defs/debug_entry/required",
       {}},
      {"CLR header",
       "/$defs/clr/anyOf/1/properties",
       FieldsOf(platform::kCor20HeaderFields),
       "/$defs/clr/anyOf/1/dependentRequired/offset",
       {}},
      {"metadata root",
       "/$defs/clr/anyOf/1/properties/metadata/properties",
       FieldsOf(kMetadataRootFields),
       "/$defs/clr/anyOf/1/properties/metadata/required",
       {}},
      {"certificate",
       "/$defs/certificates/anyOf/1/properties/entries/items/properties",
       FieldsOf(platform::kWinCertificateFields),
       "/$defs/certificates/anyOf/1/properties/entries/items/required",
       {}},
  };
}

TEST(RecordSchemaTest, EachRecordsPartListsItsFieldsInOrderBoundedByTheirWidths) {
  ASSERT_TRUE(Schema().IsObject()) << "the schema does not parse";
  for (const RecordPart& part : RecordParts()) {
    SCOPED_TRACE(part.what);
    const rapidjson::Value* properties = At(part.properties);
    ASSERT_NE(properties, nullptr);
    ASSERT_TRUE(properties->IsObject());
    std::vector<std::string> names;
    for (const auto& member : properties->GetObject()) names.emplace_back(member.name.GetString());
    // The record's members stand together, the part's other members around them.
    const auto first = std::find(names.begin(), names.end(), part.fields.front().name);
    ASSERT_NE(first, names.end()) << part.fields.front().name << " is not in the schema";
    const auto at = static_cast<std::size_t>(first - names.begin());
    const std::vector<std::string> run(first, first + static_cast<std::ptrdiff_t>(std::min(
                                                          part.fields.size(), names.size() - at)));
    std::vector<std::string> expected;
    for (const Field& field : part.fields) expected.push_back(field.name);
    EXPECT_EQ(run, expected);
    for (const Field& field : part.fields) {
      if (!properties->HasMember(field.name.c_str())) continue;
      EXPECT_EQ(Misfit((*properties)[field.name.c_str()], field.width), "") << field.name;
    }
    if (part.required.empty()) continue;
    const rapidjson::Value* required = At(part.required);
    ASSERT_NE(required, nullptr);
    for (const Field& field : part.fields) {
      const bool optional = std::find(part.optional_of.begin(), part.optional_of.end(),
                                      field.name) != part.optional_of.end();
      EXPECT_EQ(Holds(*required, field.name), !optional) << field.name;
    }
  }
}

}  // namespace
}  // namespace tarvil::test
