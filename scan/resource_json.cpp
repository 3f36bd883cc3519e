// The JSON views of the version walk and of the resource enumeration.
#include "scan/resource_json.h"

#include <algorithm>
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

// A string of the version data without its texts, and a table's or a block's opening, for
// measuring only near the cap.
constexpr std::uint64_t kVersionEntryBound = 128;

// The version information: the fixed part, decoded, then the string tables and translations in
// file order, a list area of the object.
class VersionJson final : public VersionVisitor {
 public:
  VersionJson(JsonWriter& json, ObjectBudget& budget) : json_(json), budget_(budget) {}

  void OnNoVersionResource() override {
    json_.Key(u"version");
    json_.Null();
  }
  void OnNoFixedFileInfo() override {
    OpenVersion();
    json_.Key(u"fixed_file_info");
    json_.Null();
    OpenFileInfo();
  }
  void OnFixedFileInfo(const platform::VS_FIXEDFILEINFO& info) override {
    OpenVersion();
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
    OpenFileInfo();
  }

  void OnStringFileInfo() override { OpenBlock(u"StringFileInfo", Depth::kStringFileInfo); }

  void OnStringTable(const VersionUnits& key) override {
    if (depth_ < Depth::kStringFileInfo) return;  // the area was cut
    CloseTo(Depth::kStringFileInfo);
    Widen(key.units, key_text_);
    const auto measure = [&](JsonWriter& out) {
      out.StartObject();
      WriteTableMembers(out, key);
      out.EndArray();
      out.EndObject();
    };
    if (!area_->Admits(kVersionEntryBound + NameBound(key_text_.size()), measure)) {
      CloseTo(Depth::kFileInfo);
      return;
    }
    json_.StartObject();
    WriteTableMembers(json_, key);
    depth_ = Depth::kStringTable;
  }

  void OnString(const VersionString& string) override {
    if (depth_ != Depth::kStringTable) return;
    Widen(string.key.units, key_text_);
    Widen(string.value.units, value_text_);
    const auto write = [&](JsonWriter& out) {
      out.StartObject();
      WriteWideName(out, u"key", u"key_hex", key_text_);
      WriteWideName(out, u"value", u"value_hex", value_text_);
      if (string.key.cut || string.value.cut) {
        out.Key(u"truncated");
        out.Bool(true);
      }
      out.EndObject();
    };
    const std::uint64_t bound =
        kVersionEntryBound + NameBound(key_text_.size()) + NameBound(value_text_.size());
    if (!area_->Admits(bound, write)) {
      CloseTo(Depth::kFileInfo);
      return;
    }
    write(json_);
  }

  void OnVarFileInfo() override { OpenBlock(u"VarFileInfo", Depth::kVarFileInfo); }

  void OnTranslation(platform::WORD language, platform::WORD code_page) override {
    if (depth_ != Depth::kVarFileInfo) return;
    const auto write = [&](JsonWriter& out) {
      out.StartObject();
      out.Key(u"language");
      out.Uint(language);
      out.Key(u"code_page");
      out.Uint(code_page);
      out.EndObject();
    };
    if (!area_->Admits(kVersionEntryBound, write)) {
      CloseTo(Depth::kFileInfo);
      return;
    }
    write(json_);
  }

  // Closes what the walk left open.
  void Finish() {
    if (!area_) return;
    CloseTo(Depth::kFileInfo);
    json_.EndArray();
    area_->WriteTruncated();
    area_.reset();
    json_.EndObject();
  }

 private:
  // What is open inside "file_info": a StringFileInfo and then perhaps its table, or a
  // VarFileInfo.
  enum class Depth { kNone, kFileInfo, kStringFileInfo, kStringTable, kVarFileInfo };

  void OpenVersion() {
    json_.Key(u"version");
    json_.StartObject();
  }

  void OpenFileInfo() {
    json_.Key(u"file_info");
    json_.StartArray();
    area_.emplace(json_, budget_, ListArea::kVersion);
    depth_ = Depth::kFileInfo;
  }

  // An element of "file_info": {"StringFileInfo": [tables]} or {"VarFileInfo": {"Translation":
  // [pairs]}}.
  void OpenBlock(std::u16string_view key, Depth depth) {
    if (!area_ || area_->Truncated()) return;
    CloseTo(Depth::kFileInfo);
    const bool var = depth == Depth::kVarFileInfo;
    const auto open = [&](JsonWriter& out) {
      out.StartObject();
      out.Key(key);
      if (var) {
        out.StartObject();
        out.Key(u"Translation");
      }
      out.StartArray();
    };
    const auto measure = [&](JsonWriter& out) {
      open(out);
      out.EndArray();
      if (var) out.EndObject();
      out.EndObject();
    };
    if (!area_->Admits(kVersionEntryBound, measure)) return;
    open(json_);
    depth_ = depth;
  }

  // Closes the open levels down to `depth`.
  void CloseTo(Depth depth) {
    if (depth_ == Depth::kStringTable && depth < Depth::kStringTable) {
      json_.EndArray();
      json_.EndObject();
      depth_ = Depth::kStringFileInfo;
    }
    if ((depth_ == Depth::kStringFileInfo || depth_ == Depth::kVarFileInfo) &&
        depth < Depth::kStringFileInfo) {
      json_.EndArray();
      if (depth_ == Depth::kVarFileInfo) json_.EndObject();
      json_.EndObject();
      depth_ = Depth::kFileInfo;
    }
  }

  // A table's key, and its language and code page when the key is their eight hexadecimal
  // digits; then its "strings", opened.
  void WriteTableMembers(JsonWriter& out, const VersionUnits& key) const {
    WriteWideName(out, u"key", u"key_hex", key_text_);
    std::uint32_t number = 0;
    const bool hex = key_text_.size() == 8 &&
                     std::all_of(key_text_.begin(), key_text_.end(), [&](char16_t unit) {
                       const int digit = HexDigitValue(unit);
                       number = number << 4 | static_cast<std::uint32_t>(digit < 0 ? 0 : digit);
                       return digit >= 0;
                     });
    if (hex) {
      out.Key(u"language");
      out.Uint(number >> 16);
      out.Key(u"code_page");
      out.Uint(number & 0xFFFFu);
    }
    if (key.cut) {
      out.Key(u"truncated");
      out.Bool(true);
    }
    out.Key(u"strings");
    out.StartArray();
  }

  static int HexDigitValue(char16_t unit) {
    if (unit >= u'0' && unit <= u'9') return unit - u'0';
    if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
    if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
    return -1;
  }

  // The units of a text of the version data (at most 32 Ki: its block is at most 64 KiB).
  static void Widen(platform::ByteView units, std::u16string& text) {
    text.resize(static_cast<std::size_t>(units.Size() / 2));
    for (std::size_t at = 0; at < text.size(); ++at) text[at] = units.U16(2 * at);
  }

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
  ObjectBudget& budget_;
  std::optional<CappedArea> area_;  // "file_info", once the version object is open
  Depth depth_ = Depth::kNone;
  std::u16string key_text_;
  std::u16string value_text_;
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

void WriteVersionMember(JsonWriter& json, const platform::DataFileModule& module,
                        ObjectBudget& budget) {
  // Version data of no bytes counts as none, as its size does for the version library.
  const std::optional<platform::ByteView> data = platform::FindVersionResource(module);
  const bool found = data && !data->Empty();
  const platform::VersionBlock block =
      found ? platform::VersionBlock::FromView(*data) : platform::VersionBlock();
  VersionJson version(json, budget);
  ReadVersionInfo(found ? &block : nullptr, version);
  version.Finish();
}

}  // namespace tarvil
