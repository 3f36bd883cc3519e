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
#include "scan/range_digest_json.h"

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

// The resource tree's walk, depth-first in stored order as the report lists it, held as it
// comes: one entry per type, name and language, each at its level (closing the entries of
// deeper levels before it). The enumeration's callbacks reach the walk through their context
// value.
class ResourceWalk {
 public:
  ResourceWalk(HeldResources& held, std::uint64_t most_bytes)
      : held_(held), most_bytes_(most_bytes) {}

  void Walk(const platform::DataFileModule& module) {
    platform::EnumResourceTypesW(module, &OnType, reinterpret_cast<platform::LONG_PTR>(this));
  }

 private:
  static ResourceWalk& Of(platform::LONG_PTR param) {
    return *reinterpret_cast<ResourceWalk*>(param);
  }

  // Whether one more entry, which takes at least `least` bytes in the part, may be held: no
  // more than the area can take, and no more than kMostHeldBytes of memory.
  bool Take(std::uint64_t least, std::uint64_t units) {
    if (held_.stopped_) return false;
    // Past the area's cap only once the entries held take more than it: the area then ends
    // among them, where it would have ended had the walk gone on.
    const std::uint64_t memory = (held_.entries_.size() + 1) * sizeof(HeldResources::Entry) +
                                 2 * (held_.units_.size() + units);
    if (least_bytes_ > most_bytes_ || memory > HeldResources::kMostHeldBytes) {
      held_.stopped_ = true;
      return false;
    }
    least_bytes_ += least + units;
    return true;
  }

  bool HoldKey(const platform::ResourceId& key, std::uint8_t level) {
    HeldResources::Entry entry;
    entry.level = level;
    if (key.IsIntResource()) {
      if (!Take(kLeastKeyBytes, 0)) return false;
      entry.value = key.Id();
    } else {
      const std::u16string_view name = key.Name();
      std::u16string counted;
      if (key.CountedUnits()) {
        const platform::ByteView units = *key.CountedUnits();
        counted.resize(static_cast<std::size_t>(units.Size() / 2));
        for (std::size_t at = 0; at < counted.size(); ++at) counted[at] = units.U16(2 * at);
      }
      if (!Take(kLeastKeyBytes, name.size() + counted.size())) return false;
      entry.is_name = true;
      entry.has_counted = key.CountedUnits().has_value();
      entry.name_at = static_cast<std::uint32_t>(held_.units_.size());
      entry.name_units = static_cast<std::uint16_t>(name.size());
      entry.counted_units = static_cast<std::uint16_t>(counted.size());
      held_.units_.append(name);
      held_.units_.append(counted);
    }
    held_.entries_.push_back(entry);
    return true;
  }

  static platform::BOOL OnType(const platform::DataFileModule& module,
                               const platform::ResourceId& type, platform::LONG_PTR param) {
    ResourceWalk& self = Of(param);
    if (!self.HoldKey(type, 0)) return platform::FALSE;
    platform::EnumResourceNamesW(module, type, &OnName, param);
    return self.held_.stopped_ ? platform::FALSE : platform::TRUE;
  }

  static platform::BOOL OnName(const platform::DataFileModule& module,
                               const platform::ResourceId& type, const platform::ResourceId& name,
                               platform::LONG_PTR param) {
    ResourceWalk& self = Of(param);
    if (!self.HoldKey(name, 1)) return platform::FALSE;
    platform::EnumResourceLanguagesW(module, type, name, &OnLanguage, param);
    return self.held_.stopped_ ? platform::FALSE : platform::TRUE;
  }

  static platform::BOOL OnLanguage(const platform::DataFileModule& module,
                                   const platform::ResourceId& type,
                                   const platform::ResourceId& name, platform::WORD language,
                                   platform::LONG_PTR param) {
    ResourceWalk& self = Of(param);
    if (!self.Take(kLeastLanguageBytes, 0)) return platform::FALSE;
    HeldResources::Entry entry;
    entry.level = 2;
    entry.value = language;
    entry.resource = platform::FindResourceExW(module, type, name, language);
    entry.size = platform::SizeofResource(module, entry.resource);
    if (entry.resource != 0) {
      const auto data = module.File().Read<platform::IMAGE_RESOURCE_DATA_ENTRY>(entry.resource);
      const std::optional<std::uint64_t> offset =
          module.Sections().LoaderRvaToFileOffset(data.OffsetToData);
      // No more ranges than the pass digests: a language past them has none to show.
      if (offset && self.held_.ranges_.size() < RangeDigests::kMaxRanges) {
        entry.range = static_cast<std::uint32_t>(self.held_.ranges_.size());
        self.held_.ranges_.push_back(
            {.offset = *offset, .length = entry.size, .md5 = false, .entropy = true});
      }
    }
    self.held_.entries_.push_back(entry);
    return platform::TRUE;
  }

  // The fewest bytes of a type or name entry ({"id":0,"names":[]} and a comma) and of a
  // language's ({"language":0,"data_entry":null,"size":0} and a comma).
  static constexpr std::uint64_t kLeastKeyBytes = 20;
  static constexpr std::uint64_t kLeastLanguageBytes = 42;

  HeldResources& held_;
  std::uint64_t most_bytes_;
  std::uint64_t least_bytes_ = 0;
};

// The held walk written up to the area's cap, each language with its data's digests.
class ResourceJson {
 public:
  ResourceJson(JsonWriter& json, ObjectBudget& budget, const HeldResources& held,
               std::optional<std::span<const RangeDigest>> digests)
      : json_(json),
        area_(json, budget, ListArea::kResources),
        held_(held),
        digests_(digests.value_or(std::span<const RangeDigest>())),
        with_digests_(digests.has_value()) {}

  void Write(const platform::DataFileModule& module) {
    json_.Key(u"types");
    json_.StartArray();
    std::size_t open = 0;
    bool stopped = false;
    for (const HeldResources::Entry& entry : held_.entries_) {
      for (; open > entry.level; --open) CloseEntry();
      if (entry.level < 2) {
        if (!OpenEntry(entry, entry.level == 0 ? u"names" : u"languages")) {
          stopped = true;
          break;
        }
        ++open;
        continue;
      }
      const RangeDigest* digest = entry.range < digests_.size() ? &digests_[entry.range] : nullptr;
      if (with_digests_ && entry.resource != 0 &&
          (entry.range == HeldResources::kNoRange ? InFile(module, entry)
                                                  : digest == nullptr || !digest->digested)) {
        digests_truncated_ = true;
      }
      const auto write = [&](JsonWriter& out) {
        WriteLanguage(out, module, entry,
                      entry.range != HeldResources::kNoRange ? digest : nullptr);
      };
      if (!area_.Admits(kResourceEntryBound + kRangeDigestMembersBound, write)) {
        stopped = true;
        break;
      }
      write(json_);
    }
    for (; open > 0; --open) CloseEntry();
    json_.EndArray();
    // A walk held no further than the area can take ends where the area would have.
    if (held_.stopped_ && !stopped) area_.Stop();
    if (digests_truncated_) {
      json_.Key(u"digests_truncated");
      json_.Bool(true);
    }
    area_.WriteTruncated();
  }

 private:
  // Whether the data of a language held without a range lies in the file: one past the most
  // ranges the pass digests.
  static bool InFile(const platform::DataFileModule& module, const HeldResources::Entry& entry) {
    const auto data = module.File().Read<platform::IMAGE_RESOURCE_DATA_ENTRY>(entry.resource);
    return module.Sections().LoaderRvaToFileOffset(data.OffsetToData).has_value();
  }

  // A name cut at a zero unit short of its count gives every counted unit beside it (at most
  // 65535).
  void WriteKey(JsonWriter& out, const HeldResources::Entry& entry) const {
    if (!entry.is_name) {
      out.Key(u"id");
      out.Uint(entry.value);
      return;
    }
    const std::u16string_view units = held_.units_;
    const std::u16string_view name = units.substr(entry.name_at, entry.name_units);
    if (!entry.has_counted) {
      WriteWideName(out, u"name", u"name_hex", name);
      return;
    }
    WriteWideName(out, u"name", u"name_hex", name,
                  units.substr(entry.name_at + entry.name_units, entry.counted_units));
  }

  // Opens the object of a type or a name and its array of `children`; false when it does not
  // fit.
  bool OpenEntry(const HeldResources::Entry& entry, std::u16string_view children) {
    const auto measure = [&](JsonWriter& out) {
      out.StartObject();
      WriteKey(out, entry);
      out.Key(children);
      out.StartArray();
      out.EndArray();
      out.EndObject();
    };
    const std::uint64_t bound =
        kResourceEntryBound +
        (entry.is_name ? NameBound(entry.has_counted ? entry.counted_units : entry.name_units) : 0);
    if (!area_.Admits(bound, measure)) return false;
    json_.StartObject();
    WriteKey(json_, entry);
    json_.Key(children);
    json_.StartArray();
    return true;
  }

  void CloseEntry() {
    json_.EndArray();
    json_.EndObject();
  }

  static void WriteLanguage(JsonWriter& out, const platform::DataFileModule& module,
                            const HeldResources::Entry& entry, const RangeDigest* digest) {
    out.StartObject();
    out.Key(u"language");
    out.Uint(entry.value);
    out.Key(u"data_entry");
    if (entry.resource == 0) {
      out.Null();
    } else {
      out.Uint(entry.resource);
      const auto data = module.File().Read<platform::IMAGE_RESOURCE_DATA_ENTRY>(entry.resource);
      out.Key(u"OffsetToData");
      out.Uint(data.OffsetToData);
      out.Key(u"data_offset");
      if (const std::optional<std::uint64_t> offset =
              module.Sections().LoaderRvaToFileOffset(data.OffsetToData)) {
        out.Uint(*offset);
      } else {
        out.Null();
      }
      out.Key(u"CodePage");
      out.Uint(data.CodePage);
    }
    out.Key(u"size");
    out.Uint(entry.size);
    if (digest != nullptr && digest->digested) {
      if (digest->sha256) {
        WriteRangeHashes(out, *digest);
      }
      out.Key(u"entropy");
      WriteEntropy(out, digest->entropy.value_or(0.0));
      out.Key(u"magic");
      out.Text(NameOf(kContentMagicNames, digest->magic));
    } else if (digest != nullptr) {
      out.Key(u"magic");
      out.Text(NameOf(kContentMagicNames, digest->magic));
    }
    out.EndObject();
  }

  JsonWriter& json_;
  CappedArea area_;
  const HeldResources& held_;
  std::span<const RangeDigest> digests_;
  bool with_digests_;  // false for an object written without a pass
  bool digests_truncated_ = false;
};

}  // namespace

HeldResources HeldResources::Walk(const platform::DataFileModule& module,
                                  std::uint64_t most_bytes) {
  HeldResources held;
  ResourceWalk walk(held, most_bytes);
  walk.Walk(module);
  return held;
}

void WriteResourcesMember(JsonWriter& json, const platform::DataFileModule& module,
                          ObjectBudget& budget, const HeldResources& held,
                          std::optional<std::span<const RangeDigest>> digests) {
  json.Key(u"resources");
  json.StartObject();
  json.Key(u"directory_offset");
  if (const std::optional<std::uint64_t> root = module.ResourceDirectory()) {
    json.Uint(*root);
  } else {
    json.Null();
  }
  ResourceJson resources(json, budget, held, digests);
  resources.Write(module);
  json.EndObject();
}

void WriteResourcesMember(JsonWriter& json, const platform::DataFileModule& module,
                          ObjectBudget& budget) {
  const HeldResources held = HeldResources::Walk(module, budget.Open(ListArea::kResources));
  WriteResourcesMember(json, module, budget, held, std::nullopt);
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
