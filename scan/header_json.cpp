// The JSON views of the header and section walks and of the load configuration record.
#include "scan/header_json.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <variant>

#include "image/header_walk.h"
#include "image/section_walk.h"
#include "pe/pe_records.h"
#include "pe/record_fields.h"
#include "pe/section_table.h"
#include "scan/capped_area.h"
#include "scan/field_names.h"
#include "scan/json_fields.h"
#include "scan/record_json.h"

namespace tarvil {
namespace {

using platform::OptionalHeaderLayout;

std::u16string_view LayoutName(OptionalHeaderLayout layout) {
  return layout == OptionalHeaderLayout::kPe32 ? u"PE32" : u"PE32+";
}

constexpr FieldShape kFileHeaderShapes[] = {
    NamedShape(u"Machine", kMachineNames),
    FlagsShape(u"Characteristics", kFileCharacteristicsNames),
};
static_assert(ShapesNameFields(kFileHeaderShapes, platform::kFileHeaderFields));

constexpr FieldShape kOptionalHeaderShapes[] = {
    NamedShape(u"Magic", kMagicNames),
    NamedShape(u"Subsystem", kSubsystemNames),
    FlagsShape(u"DllCharacteristics", kDllCharacteristicsNames),
};
static_assert(ShapesNameFields(kOptionalHeaderShapes, kOptionalHeaderFields));

constexpr FieldShape kSectionShapes[] = {
    FlagsShape(u"Characteristics", kSectionCharacteristicsNames),
};
static_assert(ShapesNameFields(kSectionShapes, platform::kSectionHeaderFields));

// The headers: the loaded-image facts, the file header and the optional header.
class HeaderJson final : public HeaderVisitor {
 public:
  explicit HeaderJson(JsonWriter& json) : json_(json) {}

  bool OnLoadedImage(const LoadedImageFacts& facts) override {
    json_.Key(u"loaded_image");
    json_.StartObject();
    json_.Key(u"fSystemImage");
    json_.Bool(facts.fSystemImage != 0);
    json_.Key(u"fDOSImage");
    json_.Bool(facts.fDOSImage != 0);
    json_.Key(u"SizeOfImage");
    json_.Uint(facts.SizeOfImage);
    json_.EndObject();
    json_.Key(u"Signature");
    json_.Uint(facts.Signature);
    return true;
  }

  bool OnFileHeader(const platform::IMAGE_FILE_HEADER& header) override {
    json_.Key(u"file_header");
    json_.StartObject();
    WriteRecordFields(json_, header, platform::kFileHeaderFields, kFileHeaderShapes);
    json_.EndObject();
    return true;
  }

  bool OnOptionalHeader(const OptionalHeaderFields& h) override {
    json_.Key(u"optional_header");
    json_.StartObject();
    json_.Key(u"layout");
    json_.Text(LayoutName(h.layout));
    // "Magic" when the Magic names the layout; "default" when it names none and the scan's
    // rule chose.
    const bool named = h.Magic == platform::IMAGE_NT_OPTIONAL_HDR32_MAGIC ||
                       h.Magic == platform::IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    json_.Key(u"layout_from");
    json_.Text(named ? u"Magic" : u"default");
    for (const platform::RecordField& field : kOptionalHeaderFields) {
      // PE32+ has no BaseOfData: its ImageBase is 64 bits wide there.
      if (h.layout != OptionalHeaderLayout::kPe32 && field.name == u"BaseOfData") continue;
      WriteFieldMember(json_, field.name, platform::FieldValue(h, field), kOptionalHeaderShapes);
    }
    json_.Key(u"DataDirectory");
    json_.StartArray();
    for (std::size_t index = 0; index < platform::IMAGE_NUMBEROF_DIRECTORY_ENTRIES; ++index) {
      json_.StartObject();
      if (index < std::size(kDataDirectoryNames)) {
        json_.Key(u"name");
        json_.Text(kDataDirectoryNames[index]);
      }
      json_.Key(u"VirtualAddress");
      json_.Uint(h.DataDirectory[index].VirtualAddress);
      json_.Key(u"Size");
      json_.Uint(h.DataDirectory[index].Size);
      json_.EndObject();
    }
    json_.EndArray();
    json_.EndObject();
    return true;
  }

 private:
  JsonWriter& json_;
};

// A section's element, for measuring only near the cap.
constexpr std::uint64_t kSectionBound = 1024;

}  // namespace

void WriteSectionName(JsonWriter& json, const platform::IMAGE_SECTION_HEADER& section,
                      std::u16string_view name) {
  std::size_t name_length = 0;
  while (name_length < platform::IMAGE_SIZEOF_SHORT_NAME && section.Name[name_length] != 0) {
    ++name_length;
  }
  // The name ends at its first zero byte; bytes behind it that are not zero padding are stored
  // all the same, and only the hexadecimal form can give them back.
  std::size_t stored_length = platform::IMAGE_SIZEOF_SHORT_NAME;
  while (stored_length > name_length && section.Name[stored_length - 1] == 0) --stored_length;
  const std::string bytes(section.Name, section.Name + name_length);
  const std::string stored(section.Name, section.Name + stored_length);
  WriteWidenedName(json, u"name", u"name_hex", name, bytes, stored);
}

namespace {

void WriteSection(JsonWriter& json, const platform::IMAGE_SECTION_HEADER& section,
                  std::u16string_view name) {
  json.StartObject();
  WriteSectionName(json, section, name);
  WriteRecordFields(json, section, platform::kSectionHeaderFields, kSectionShapes);
  json.EndObject();
}

// The section table, up to the area's cap.
class SectionJson final : public SectionVisitor {
 public:
  SectionJson(JsonWriter& json, CappedArea& area) : json_(json), area_(area) {}
  bool OnSection(std::uint64_t /*index*/, const platform::IMAGE_SECTION_HEADER& section,
                 std::u16string_view name) override {
    const auto write = [&](JsonWriter& out) { WriteSection(out, section, name); };
    if (!area_.Admits(kSectionBound, write)) return false;
    write(json_);
    return true;
  }

 private:
  JsonWriter& json_;
  CappedArea& area_;
};

void WriteSections(JsonWriter& json, const platform::SectionTable& table, ObjectBudget& budget) {
  WriteEntriesArea(json, u"sections", budget, ListArea::kSections, [&](CappedArea& area) {
    SectionJson sections(json, area);
    WalkSections(table, sections);
  });
}

// The members of a load configuration in the order of the PE32 record, for both layouts (PE32+
// holds ProcessAffinityMask before ProcessHeapFlags), each read from the record's own layout.
template <typename Record>
consteval std::array<platform::RecordField, std::size(platform::kLoadConfig32Fields)>
LoadConfigMembers() {
  std::array<platform::RecordField, std::size(platform::kLoadConfig32Fields)> fields{};
  for (std::size_t index = 0; index < fields.size(); ++index) {
    fields[index] = platform::FieldNamed(platform::LoadConfigFields<Record>(),
                                         platform::kLoadConfig32Fields[index].name);
  }
  return fields;
}

template <typename Record>
constexpr auto kLoadConfigMembers = LoadConfigMembers<Record>();

// The fields of a load configuration record that its own Size covers, Size itself first.
template <typename Record>
void WriteLoadConfigFields(JsonWriter& json, const Record& record) {
  constexpr std::span<const platform::RecordField> fields = kLoadConfigMembers<Record>;
  static_assert(fields.front().name == u"Size");
  json.Key(u"Size");
  json.Uint(record.Size);
  const std::uint64_t covered = record.Size;
  for (const platform::RecordField& field : fields.subspan(1)) {
    if (std::uint64_t{field.offset} + field.width > covered) continue;
    WriteFieldMember(json, field.name, platform::FieldValue(record, field), {});
  }
}

void WriteLoadConfig(JsonWriter& json, const platform::LOADED_IMAGE& image,
                     const platform::ImageFrame& frame) {
  json.Key(u"load_config");
  platform::IMAGE_LOAD_CONFIG_DIRECTORY config;
  if (!platform::GetImageConfigInformation(image, frame, config)) {
    json.Null();
    return;
  }
  json.StartObject();
  json.Key(u"layout");
  json.Text(LayoutName(std::holds_alternative<platform::IMAGE_LOAD_CONFIG_DIRECTORY32>(config)
                           ? OptionalHeaderLayout::kPe32
                           : OptionalHeaderLayout::kPe32Plus));
  std::visit([&json](const auto& record) { WriteLoadConfigFields(json, record); }, config);
  json.EndObject();
}

}  // namespace

void WriteHeaderMembers(JsonWriter& json, const platform::LOADED_IMAGE& image,
                        const platform::ImageFrame& frame, ObjectBudget& budget) {
  HeaderJson headers(json);
  WalkHeaders(image, kScanLayoutRule, headers);
  WriteSections(json, frame.sections, budget);
  WriteLoadConfig(json, image, frame);
}

}  // namespace tarvil
