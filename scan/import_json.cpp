// The JSON view of the import walk: each DLL with its functions, up to the area's cap.
#include "scan/import_json.h"

#include <cstdint>
#include <optional>

#include "image/import_walk.h"
#include "pe/pe_records.h"
#include "scan/capped_area.h"
#include "scan/json_fields.h"

namespace tarvil {
namespace {

// The elements without their names, for measuring only near the cap.
constexpr std::uint64_t kFunctionBound = 256;
constexpr std::uint64_t kDllBound = 512;

// The import list, up to the area's cap; every ordinal import is listed. For a file that is no
// PE image it writes nothing, so that the walk gives its messages alone.
class ImportJson final : public ImportVisitor {
 public:
  ImportJson(JsonWriter& json, const ScanLimits& limits, bool writing)
      : json_(json), limits_(limits), writing_(writing) {}

  [[nodiscard]] bool ListsEachOrdinal() const override { return writing_; }
  [[nodiscard]] std::uint64_t NameReadLimit() const override {
    // A name longer than the room left cannot go in; one byte more shows that it is longer.
    return writing_ && area_ ? area_->Room() + 1 : 0;
  }

  bool OnDosSignature() override { return true; }
  bool OnPeSignature() override { return true; }
  bool OnMagic(platform::WORD /*magic*/) override { return true; }

  bool OnImportDirectory(std::uint64_t offset) override {
    if (!writing_) return true;
    json_.Key(u"imports");
    json_.StartObject();
    area_.emplace(json_, limits_.area_cap);
    json_.Key(u"directory_offset");
    json_.Uint(offset);
    json_.Key(u"dlls");
    json_.StartArray();
    return true;
  }

  bool OnDll(std::uint64_t index, const platform::IMAGE_IMPORT_DESCRIPTOR& descriptor,
             std::optional<platform::ByteView> name) override {
    if (!writing_) return true;
    const auto head = [&](JsonWriter& out) { WriteDllHead(out, names_, index, descriptor, name); };
    const auto measure = [&](JsonWriter& out) {
      out.StartObject();
      head(out);
      out.EndObject();
    };
    if (!area_->Admits(kDllBound + (name ? NameBound(name->Size()) : 0), measure)) return false;
    json_.StartObject();
    head(json_);
    dll_open_ = true;
    return true;
  }

  bool OnFunctionTables(std::uint64_t lookup_offset, std::uint64_t address_offset) override {
    if (!writing_) return true;
    json_.Key(u"lookup_table_offset");
    json_.Uint(lookup_offset);
    json_.Key(u"address_table_offset");
    json_.Uint(address_offset);
    json_.Key(u"functions");
    json_.StartArray();
    functions_open_ = true;
    return true;
  }

  bool OnFunction(const ImportedFunction& function) override {
    if (!writing_) return true;
    const auto write = [&](JsonWriter& out) { WriteFunction(out, names_, function); };
    const std::uint64_t bound =
        kFunctionBound + (function.name ? NameBound(function.name->Size()) : 0);
    if (!area_->Admits(bound, write)) return false;
    write(json_);
    return true;
  }

  bool OnOrdinals(std::uint64_t /*count*/) override { return true; }

  bool OnDllEnd(bool tables_found, std::uint64_t total, std::uint64_t ordinals) override {
    if (!writing_) return true;
    if (functions_open_) {
      json_.EndArray();
      functions_open_ = false;
    }
    if (tables_found) {
      json_.Key(u"function_count");
      json_.Uint(total);
      json_.Key(u"ordinal_count");
      json_.Uint(ordinals);
    }
    json_.EndObject();
    dll_open_ = false;
    return true;
  }

  void OnDllsEnd(std::uint64_t dll_count) override {
    if (!writing_) return;
    json_.EndArray();
    json_.Key(u"dll_count");
    json_.Uint(dll_count);
    json_.EndObject();
    closed_ = true;
  }

  // Closes what the walk left open when it stopped at the cap; "imports": null when the
  // import directory was not found.
  void Finish() {
    if (!writing_ || closed_) return;
    if (!area_) {
      json_.Key(u"imports");
      json_.Null();
      return;
    }
    if (functions_open_) json_.EndArray();
    if (dll_open_) json_.EndObject();
    json_.EndArray();
    area_->WriteTruncated();
    json_.EndObject();
  }

 private:
  static void WriteDllHead(JsonWriter& out, NameInViewWriter& names, std::uint64_t index,
                           const platform::IMAGE_IMPORT_DESCRIPTOR& descriptor,
                           const std::optional<platform::ByteView>& name) {
    out.Key(u"index");
    out.Uint(index);
    if (name) {
      names.Write(out, u"name", u"name_hex", *name);
    } else {
      out.Key(u"name");
      out.Null();
    }
    out.Key(u"OriginalFirstThunk");
    out.Uint(descriptor.OriginalFirstThunk);
    out.Key(u"TimeDateStamp");
    out.Uint(descriptor.TimeDateStamp);
    out.Key(u"ForwarderChain");
    out.Uint(descriptor.ForwarderChain);
    out.Key(u"Name");
    out.Uint(descriptor.Name);
    out.Key(u"FirstThunk");
    out.Uint(descriptor.FirstThunk);
  }

  static void WriteFunction(JsonWriter& out, NameInViewWriter& names,
                            const ImportedFunction& function) {
    out.StartObject();
    if (function.by_ordinal) {
      out.Key(u"ordinal");
      out.Uint(function.lookup_entry & 0xFFFFu);
    } else {
      if (function.name) {
        names.Write(out, u"name", u"name_hex", *function.name);
      } else {
        out.Key(u"name");
        out.Null();
        out.Key(u"hint_name_rva");
        out.Uint(function.lookup_entry & 0xFFFFFFFFu);
      }
      if (function.hint_name_offset) {
        out.Key(u"hint");
        out.Uint(function.hint);
      }
    }
    out.Key(u"address");
    out.Uint(function.address_entry);
    out.EndObject();
  }

  JsonWriter& json_;
  const ScanLimits& limits_;
  bool writing_;
  std::optional<CappedArea> area_;
  NameInViewWriter names_;
  bool dll_open_ = false;
  bool functions_open_ = false;
  bool closed_ = false;
};

}  // namespace

void WriteImportMember(JsonWriter& json, platform::ByteView file, const ScanLimits& limits,
                       bool writing, ErrorReporter& errors) {
  ImportJson imports(json, limits, writing);
  WalkImports(file, kScanLayoutRule, imports, errors);
  imports.Finish();
}

}  // namespace tarvil
