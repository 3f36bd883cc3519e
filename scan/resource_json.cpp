// The JSON views of the version walk and of the resource enumeration.
#include "scan/resource_json.h"

#include <cstdint>
#include <optional>
#include <string>

#include "pe/pe_records.h"
#include "pe/version_info.h"
#include "resources/fixed_file_info.h"
#include "scan/capped_area.h"
#include "scan/field_names.h"
#include "scan/json_fields.h"

namespace tarvil {
namespace {

// An entry without its name, for measuring only near the cap.
constexpr std::uint64_t kResourceEntryBound = 256;

// The fixed version information, decoded.
class VersionJson final : public VersionVisitor {
 public:
  explicit VersionJson(JsonWriter& json) : json_(json) {}

  void OnNoVersionResource() override {
    json_.Key(u"version");
    json_.Null();
  }
  void OnNoFixedFileInfo() override {
    json_.Key(u"version");
    json_.StartObject();
    json_.Key(u"fixed_file_info");
    json_.Null();
    json_.EndObject();
  }
  void OnFixedFileInfo(const platform::VS_FIXEDFILEINFO& info) override {
    json_.Key(u"version");
    json_.StartObject();
    json_.Key(u"fixed_file_info");
    json_.StartObject();
    Field(u"dwSignature", info.dwSignature);
    Field(u"dwStrucVersion", info.dwStrucVersion);
    Field(u"dwFileVersionMS", info.dwFileVersionMS);
    Field(u"dwFileVersionLS", info.dwFileVersionLS);
    Version(u"file_version", info.dwFileVersionMS, info.dwFileVersionLS);
    Field(u"dwProductVersionMS", info.dwProductVersionMS);
    Field(u"dwProductVersionLS", info.dwProductVersionLS);
    Version(u"product_version", info.dwProductVersionMS, info.dwProductVersionLS);
    Field(u"dwFileFlagsMask", info.dwFileFlagsMask);
    WriteFlags(json_, u"dwFileFlags", info.dwFileFlags, kFileFlagsNames);
    WriteNamedValue(json_, u"dwFileOS", info.dwFileOS, kFileOsNames);
    WriteNamedValue(json_, u"dwFileType", info.dwFileType, kFileTypeNames);
    // The subtype's names depend on the type: drivers and fonts have their own.
    constexpr platform::DWORD kDriver = 3;
    constexpr platform::DWORD kFont = 4;
    if (info.dwFileType == kDriver) {
      WriteNamedValue(json_, u"dwFileSubtype", info.dwFileSubtype, kDriverSubtypeNames);
    } else if (info.dwFileType == kFont) {
      WriteNamedValue(json_, u"dwFileSubtype", info.dwFileSubtype, kFontSubtypeNames);
    } else {
      WriteNamedValue(json_, u"dwFileSubtype", info.dwFileSubtype, {});
    }
    Field(u"dwFileDateMS", info.dwFileDateMS);
    Field(u"dwFileDateLS", info.dwFileDateLS);
    json_.EndObject();
    json_.EndObject();
  }

 private:
  void Field(std::u16string_view key, std::uint64_t value) {
    json_.Key(key);
    json_.Uint(value);
  }
  // The four 16-bit parts of a version, as the report shows them ("1.2.3.4").
  void Version(std::u16string_view key, platform::DWORD most, platform::DWORD least) {
    const std::string text = std::to_string(most >> 16) + "." + std::to_string(most & 0xFFFFu) +
                             "." + std::to_string(least >> 16) + "." +
                             std::to_string(least & 0xFFFFu);
    json_.Key(key);
    json_.Ascii(text);
  }

  JsonWriter& json_;
};

// The resource tree, depth-first in stored order as the report lists it, up to the area's cap.
// The enumeration's callbacks reach this view through their context value.
class ResourceJson {
 public:
  ResourceJson(JsonWriter& json, ObjectBudget& budget)
      : json_(json), area_(json, budget, ListArea::kResources) {}

  void Write(const platform::DataFileModule& module) {
    json_.Key(u"types");
    json_.StartArray();
    platform::EnumResourceTypesW(module, &OnType, reinterpret_cast<platform::LONG_PTR>(this));
    json_.EndArray();
    area_.WriteTruncated();
  }

 private:
  static ResourceJson& Of(platform::LONG_PTR param) {
    return *reinterpret_cast<ResourceJson*>(param);
  }

  // A name cut at a zero unit short of its count gives every counted unit beside it (at most
  // 65535, read only here).
  static void WriteKeyName(JsonWriter& out, const platform::ResourceId& key) {
    if (!key.CountedUnits()) {
      WriteWideName(out, u"name", u"name_hex", key.Name());
      return;
    }
    const platform::ByteView counted = *key.CountedUnits();
    std::u16string units(static_cast<std::size_t>(counted.Size() / 2), u'\0');
    for (std::size_t at = 0; at < units.size(); ++at) units[at] = counted.U16(2 * at);
    WriteWideName(out, u"name", u"name_hex", key.Name(), units);
  }

  static void WriteKey(JsonWriter& out, const platform::ResourceId& key) {
    if (key.IsIntResource()) {
      out.Key(u"id");
      out.Uint(key.Id());
    } else {
      WriteKeyName(out, key);
    }
  }

  static std::uint64_t KeyBound(const platform::ResourceId& key) {
    return kResourceEntryBound +
           (key.IsIntResource() ? 0
                                : NameBound(key.CountedUnits() ? key.CountedUnits()->Size() / 2
                                                               : key.Name().size()));
  }

  // Opens the object of a type or a name and its array of `children`; false when it does not
  // fit.
  bool OpenEntry(const platform::ResourceId& key, std::u16string_view children) {
    const auto measure = [&](JsonWriter& out) {
      out.StartObject();
      WriteKey(out, key);
      out.Key(children);
      out.StartArray();
      out.EndArray();
      out.EndObject();
    };
    if (!area_.Admits(KeyBound(key), measure)) return false;
    json_.StartObject();
    WriteKey(json_, key);
    json_.Key(children);
    json_.StartArray();
    return true;
  }

  void CloseEntry() {
    json_.EndArray();
    json_.EndObject();
  }

  static platform::BOOL OnType(const platform::DataFileModule& module,
                               const platform::ResourceId& type, platform::LONG_PTR param) {
    ResourceJson& self = Of(param);
    if (!self.OpenEntry(type, u"names")) return platform::FALSE;
    platform::EnumResourceNamesW(module, type, &OnName, param);
    self.CloseEntry();
    return self.area_.Truncated() ? platform::FALSE : platform::TRUE;
  }

  static platform::BOOL OnName(const platform::DataFileModule& module,
                               const platform::ResourceId& type, const platform::ResourceId& name,
                               platform::LONG_PTR param) {
    ResourceJson& self = Of(param);
    if (!self.OpenEntry(name, u"languages")) return platform::FALSE;
    platform::EnumResourceLanguagesW(module, type, name, &OnLanguage, param);
    self.CloseEntry();
    return self.area_.Truncated() ? platform::FALSE : platform::TRUE;
  }

  static platform::BOOL OnLanguage(const platform::DataFileModule& module,
                                   const platform::ResourceId& type,
                                   const platform::ResourceId& name, platform::WORD language,
                                   platform::LONG_PTR param) {
    ResourceJson& self = Of(param);
    const platform::HRSRC resource = platform::FindResourceExW(module, type, name, language);
    const auto write = [&](JsonWriter& out) { WriteLanguage(out, module, language, resource); };
    if (!self.area_.Admits(kResourceEntryBound, write)) return platform::FALSE;
    write(self.json_);
    return platform::TRUE;
  }

  static void WriteLanguage(JsonWriter& out, const platform::DataFileModule& module,
                            platform::WORD language, platform::HRSRC resource) {
    out.StartObject();
    out.Key(u"language");
    out.Uint(language);
    out.Key(u"data_entry");
    if (resource == 0) {
      out.Null();
    } else {
      out.Uint(resource);
      const auto entry = module.File().Read<platform::IMAGE_RESOURCE_DATA_ENTRY>(resource);
      out.Key(u"OffsetToData");
      out.Uint(entry.OffsetToData);
      out.Key(u"data_offset");
      if (const std::optional<std::uint64_t> offset =
              module.Sections().LoaderRvaToFileOffset(entry.OffsetToData)) {
        out.Uint(*offset);
      } else {
        out.Null();
      }
      out.Key(u"CodePage");
      out.Uint(entry.CodePage);
    }
    out.Key(u"size");
    out.Uint(platform::SizeofResource(module, resource));
    out.EndObject();
  }

  JsonWriter& json_;
  CappedArea area_;
};

}  // namespace

void WriteResourcesMember(JsonWriter& json, const platform::DataFileModule& module,
                          ObjectBudget& budget) {
  json.Key(u"resources");
  json.StartObject();
  json.Key(u"directory_offset");
  if (const std::optional<std::uint64_t> root = module.ResourceDirectory()) {
    json.Uint(*root);
  } else {
    json.Null();
  }
  ResourceJson resources(json, budget);
  resources.Write(module);
  json.EndObject();
}

void WriteVersionMember(JsonWriter& json, const platform::DataFileModule& module) {
  // Version data of no bytes counts as none, as its size does for the version library.
  const std::optional<platform::ByteView> data = platform::FindVersionResource(module);
  const bool found = data && !data->Empty();
  const platform::VersionBlock block =
      found ? platform::VersionBlock::FromView(*data) : platform::VersionBlock();
  VersionJson version(json);
  ReadFixedFileInfo(found ? &block : nullptr, version);
}

}  // namespace tarvil
