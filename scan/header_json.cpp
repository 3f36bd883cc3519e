// The JSON views of the header and section walks and of the load configuration record.
#include "scan/header_json.h"

#include <cstddef>
#include <string>
#include <variant>

#include "image/header_walk.h"
#include "image/section_walk.h"
#include "pe/pe_records.h"
#include "scan/capped_area.h"
#include "scan/field_names.h"
#include "scan/json_fields.h"

namespace tarvil {
namespace {

using platform::OptionalHeaderLayout;

std::u16string_view LayoutName(OptionalHeaderLayout layout) {
  return layout == OptionalHeaderLayout::kPe32 ? u"PE32" : u"PE32+";
}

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
    WriteNamedValue(json_, u"Machine", header.Machine, kMachineNames);
    Field(u"NumberOfSections", header.NumberOfSections);
    Field(u"TimeDateStamp", header.TimeDateStamp);
    Field(u"PointerToSymbolTable", header.PointerToSymbolTable);
    Field(u"NumberOfSymbols", header.NumberOfSymbols);
    Field(u"SizeOfOptionalHeader", header.SizeOfOptionalHeader);
    WriteFlags(json_, u"Characteristics", header.Characteristics, kFileCharacteristicsNames);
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
    WriteNamedValue(json_, u"Magic", h.Magic, kMagicNames);
    Field(u"MajorLinkerVersion", h.MajorLinkerVersion);
    Field(u"MinorLinkerVersion", h.MinorLinkerVersion);
    Field(u"SizeOfCode", h.SizeOfCode);
    Field(u"SizeOfInitializedData", h.SizeOfInitializedData);
    Field(u"SizeOfUninitializedData", h.SizeOfUninitializedData);
    Field(u"AddressOfEntryPoint", h.AddressOfEntryPoint);
    Field(u"BaseOfCode", h.BaseOfCode);
    // PE32+ has no BaseOfData: its ImageBase is 64 bits wide there.
    if (h.layout == OptionalHeaderLayout::kPe32) Field(u"BaseOfData", h.BaseOfData);
    Field(u"ImageBase", h.ImageBase);
    Field(u"SectionAlignment", h.SectionAlignment);
    Field(u"FileAlignment", h.FileAlignment);
    Field(u"MajorOperatingSystemVersion", h.MajorOperatingSystemVersion);
    Field(u"MinorOperatingSystemVersion", h.MinorOperatingSystemVersion);
    Field(u"MajorImageVersion", h.MajorImageVersion);
    Field(u"MinorImageVersion", h.MinorImageVersion);
    Field(u"MajorSubsystemVersion", h.MajorSubsystemVersion);
    Field(u"MinorSubsystemVersion", h.MinorSubsystemVersion);
    Field(u"Win32VersionValue", h.Win32VersionValue);
    Field(u"SizeOfImage", h.SizeOfImage);
    Field(u"SizeOfHeaders", h.SizeOfHeaders);
    Field(u"CheckSum", h.CheckSum);
    WriteNamedValue(json_, u"Subsystem", h.Subsystem, kSubsystemNames);
    WriteFlags(json_, u"DllCharacteristics", h.DllCharacteristics, kDllCharacteristicsNames);
    Field(u"SizeOfStackReserve", h.SizeOfStackReserve);
    Field(u"SizeOfStackCommit", h.SizeOfStackCommit);
    Field(u"SizeOfHeapReserve", h.SizeOfHeapReserve);
    Field(u"SizeOfHeapCommit", h.SizeOfHeapCommit);
    Field(u"LoaderFlags", h.LoaderFlags);
    Field(u"NumberOfRvaAndSizes", h.NumberOfRvaAndSizes);
    json_.Key(u"DataDirectory");
    json_.StartArray();
    for (std::size_t index = 0; index < platform::IMAGE_NUMBEROF_DIRECTORY_ENTRIES; ++index) {
      json_.StartObject();
      if (index < std::size(kDataDirectoryNames)) {
        json_.Key(u"name");
        json_.Text(kDataDirectoryNames[index]);
      }
      Field(u"VirtualAddress", h.DataDirectory[index].VirtualAddress);
      Field(u"Size", h.DataDirectory[index].Size);
      json_.EndObject();
    }
    json_.EndArray();
    json_.EndObject();
    return true;
  }

 private:
  void Field(std::u16string_view key, std::uint64_t value) {
    json_.Key(key);
    json_.Uint(value);
  }

  JsonWriter& json_;
};

// A section's element, for measuring only near the cap.
constexpr std::uint64_t kSectionBound = 1024;

void WriteSection(JsonWriter& json, const platform::IMAGE_SECTION_HEADER& section,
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
  json.StartObject();
  WriteWidenedName(json, u"name", u"name_hex", name, bytes, stored);
  const auto field = [&json](std::u16string_view key, std::uint64_t value) {
    json.Key(key);
    json.Uint(value);
  };
  field(u"VirtualSize", section.VirtualSize);
  field(u"VirtualAddress", section.VirtualAddress);
  field(u"SizeOfRawData", section.SizeOfRawData);
  field(u"PointerToRawData", section.PointerToRawData);
  field(u"PointerToRelocations", section.PointerToRelocations);
  field(u"PointerToLinenumbers", section.PointerToLinenumbers);
  field(u"NumberOfRelocations", section.NumberOfRelocations);
  field(u"NumberOfLinenumbers", section.NumberOfLinenumbers);
  WriteFlags(json, u"Characteristics", section.Characteristics, kSectionCharacteristicsNames);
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

void WriteSections(JsonWriter& json, const platform::LOADED_IMAGE& image,
                   const ScanLimits& limits) {
  WriteEntriesArea(json, u"sections", limits.area_cap, [&](CappedArea& area) {
    SectionJson sections(json, area);
    WalkSections(image, sections);
  });
}

// The fields of a load configuration record that its own Size covers.
template <typename Record>
void WriteLoadConfigFields(JsonWriter& json, const Record& record) {
  const std::uint64_t covered = record.Size;
  const auto field = [&](std::u16string_view key, std::size_t offset, std::size_t width,
                         std::uint64_t value) {
    if (offset + width > covered) return;
    json.Key(key);
    json.Uint(value);
  };
  field(u"TimeDateStamp", offsetof(Record, TimeDateStamp), sizeof(record.TimeDateStamp),
        record.TimeDateStamp);
  field(u"MajorVersion", offsetof(Record, MajorVersion), sizeof(record.MajorVersion),
        record.MajorVersion);
  field(u"MinorVersion", offsetof(Record, MinorVersion), sizeof(record.MinorVersion),
        record.MinorVersion);
  field(u"GlobalFlagsClear", offsetof(Record, GlobalFlagsClear), sizeof(record.GlobalFlagsClear),
        record.GlobalFlagsClear);
  field(u"GlobalFlagsSet", offsetof(Record, GlobalFlagsSet), sizeof(record.GlobalFlagsSet),
        record.GlobalFlagsSet);
  field(u"CriticalSectionDefaultTimeout", offsetof(Record, CriticalSectionDefaultTimeout),
        sizeof(record.CriticalSectionDefaultTimeout), record.CriticalSectionDefaultTimeout);
  field(u"DeCommitFreeBlockThreshold", offsetof(Record, DeCommitFreeBlockThreshold),
        sizeof(record.DeCommitFreeBlockThreshold), record.DeCommitFreeBlockThreshold);
  field(u"DeCommitTotalFreeThreshold", offsetof(Record, DeCommitTotalFreeThreshold),
        sizeof(record.DeCommitTotalFreeThreshold), record.DeCommitTotalFreeThreshold);
  field(u"LockPrefixTable", offsetof(Record, LockPrefixTable), sizeof(record.LockPrefixTable),
        record.LockPrefixTable);
  field(u"MaximumAllocationSize", offsetof(Record, MaximumAllocationSize),
        sizeof(record.MaximumAllocationSize), record.MaximumAllocationSize);
  field(u"VirtualMemoryThreshold", offsetof(Record, VirtualMemoryThreshold),
        sizeof(record.VirtualMemoryThreshold), record.VirtualMemoryThreshold);
  field(u"ProcessHeapFlags", offsetof(Record, ProcessHeapFlags), sizeof(record.ProcessHeapFlags),
        record.ProcessHeapFlags);
  field(u"ProcessAffinityMask", offsetof(Record, ProcessAffinityMask),
        sizeof(record.ProcessAffinityMask), record.ProcessAffinityMask);
  field(u"CSDVersion", offsetof(Record, CSDVersion), sizeof(record.CSDVersion), record.CSDVersion);
  field(u"Reserved1", offsetof(Record, Reserved1), sizeof(record.Reserved1), record.Reserved1);
  field(u"EditList", offsetof(Record, EditList), sizeof(record.EditList), record.EditList);
  field(u"SecurityCookie", offsetof(Record, SecurityCookie), sizeof(record.SecurityCookie),
        record.SecurityCookie);
  field(u"SEHandlerTable", offsetof(Record, SEHandlerTable), sizeof(record.SEHandlerTable),
        record.SEHandlerTable);
  field(u"SEHandlerCount", offsetof(Record, SEHandlerCount), sizeof(record.SEHandlerCount),
        record.SEHandlerCount);
}

void WriteLoadConfig(JsonWriter& json, const platform::LOADED_IMAGE& image) {
  json.Key(u"load_config");
  platform::IMAGE_LOAD_CONFIG_DIRECTORY config;
  if (!platform::GetImageConfigInformation(image, config, kScanLayoutRule)) {
    json.Null();
    return;
  }
  json.StartObject();
  json.Key(u"layout");
  json.Text(LayoutName(std::holds_alternative<platform::IMAGE_LOAD_CONFIG_DIRECTORY32>(config)
                           ? OptionalHeaderLayout::kPe32
                           : OptionalHeaderLayout::kPe32Plus));
  std::visit(
      [&json](const auto& record) {
        json.Key(u"Size");
        json.Uint(record.Size);
        WriteLoadConfigFields(json, record);
      },
      config);
  json.EndObject();
}

}  // namespace

void WriteHeaderMembers(JsonWriter& json, const platform::LOADED_IMAGE& image,
                        const ScanLimits& limits) {
  HeaderJson headers(json);
  WalkHeaders(image, kScanLayoutRule, headers);
  WriteSections(json, image, limits);
  WriteLoadConfig(json, image);
}

}  // namespace tarvil
