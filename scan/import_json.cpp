// The JSON view of the import walk: each DLL with its functions, up to the area's cap.
#include "scan/import_json.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "filefacts/md5_digest.h"
#include "image/import_hash.h"
#include "image/import_walk.h"
#include "pe/pe_records.h"
#include "scan/capped_area.h"
#include "scan/json_fields.h"

namespace tarvil {
namespace {

// The elements without their names, for measuring only near the cap.
constexpr std::uint64_t kFunctionBound = 256;
constexpr std::uint64_t kDllBound = 512;

// The import list, up to the area's cap; every ordinal import is listed. The import hash is taken
// from the same walk: past the cap the walk goes on for the hash alone, until the hash has its
// list or gives it up (its text limit bounds that work). For a file that is no PE image it
// writes nothing, so that the walk gives its messages alone.
class ImportJson final : public ImportVisitor {
 public:
  ImportJson(JsonWriter& json, ObjectBudget& budget, bool writing)
      : json_(json), budget_(budget), writing_(writing) {}

  [[nodiscard]] bool ListsEachOrdinal() const override { return writing_; }
  [[nodiscard]] std::uint64_t NameReadLimit() const override {
    if (!writing_) return 0;
    // A name longer than the room left cannot go in; one byte more shows that it is longer. The
    // hash takes no name longer than its text limit.
    const std::uint64_t listed = listing_ && area_ ? area_->Room() + 1 : 0;
    const std::uint64_t hashed = hashing_ ? ImportHashText::kTextLimit + 1 : 0;
    return std::max(listed, hashed);
  }

  bool OnDosSignature() override { return true; }
  bool OnPeSignature() override { return true; }
  bool OnMagic(platform::WORD /*magic*/) override { return true; }

  bool OnImportDirectory(std::uint64_t offset) override {
    // The walk's messages all come before the directory: a walk for them alone ends here.
    if (!writing_) return false;
    json_.Key(u"imports");
    json_.StartObject();
    area_.emplace(json_, budget_, ListArea::kImports);
    json_.Key(u"directory_offset");
    json_.Uint(offset);
    // The list the loader acts on, not the report's walk's (see ImportRule).
    json_.Key(u"rule");
    json_.Ascii("loader");
    json_.Key(u"dlls");
    json_.StartArray();
    return true;
  }

  bool OnDll(std::uint64_t index, const platform::IMAGE_IMPORT_DESCRIPTOR& descriptor,
             std::optional<platform::ByteView> name) override {
    if (!writing_) return true;
    if (hashing_) {
      // A DLL without a readable name gives no item the hash could be taken over.
      if (name) {
        hash_.AddDll(*name);
        // A name longer than any DLL's gives the hash up at once: the walk then reads no more
        // such names for it.
        hashing_ = hash_.Complete();
      } else {
        hashing_ = false;
      }
    }
    if (!listing_) return hashing_;
    const auto head = [&](JsonWriter& out) { WriteDllHead(out, names_, index, descriptor, name); };
    const auto measure = [&](JsonWriter& out) {
      out.StartObject();
      head(out);
      out.EndObject();
    };
    if (!area_->Admits(kDllBound + (name ? NameBound(name->Size()) : 0), measure)) {
      listing_ = false;
      return hashing_;
    }
    json_.StartObject();
    head(json_);
    dll_open_ = true;
    return true;
  }

  bool OnFunctionTables(std::uint64_t lookup_offset, std::uint64_t address_offset) override {
    if (!writing_ || !listing_) return true;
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
    if (hashing_) Hash(function);
    if (!listing_) return hashing_;
    const auto write = [&](JsonWriter& out) { WriteFunction(out, names_, function); };
    const std::uint64_t bound =
        kFunctionBound + (function.name ? NameBound(function.name->Size()) : 0);
    if (!area_->Admits(bound, write)) {
      listing_ = false;
      return hashing_;
    }
    write(json_);
    return true;
  }

  bool OnOrdinals(std::uint64_t /*count*/) override { return true; }

  bool OnDllEnd(bool tables_found, std::uint64_t total, std::uint64_t ordinals, bool cut) override {
    if (!writing_) return true;
    // A DLL whose tables could not be placed gives none of its functions, one whose address
    // table the file cuts not all: a hash without them would be another list's.
    if (!tables_found || cut) hashing_ = false;
    if (!listing_) return hashing_;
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
    listed_to_end_ = true;
    if (!listing_) return;
    json_.EndArray();
    json_.Key(u"dll_count");
    json_.Uint(dll_count);
    json_.EndObject();
    closed_ = true;
  }

  // Closes what the walk left open when it stopped at the cap ("imports": null when the import
  // directory was not found), then writes "imphash".
  void Finish() {
    if (!writing_) return;
    if (!area_) {
      json_.Key(u"imports");
      json_.Null();
    } else if (!closed_) {
      if (functions_open_) json_.EndArray();
      if (dll_open_) json_.EndObject();
      json_.EndArray();
      area_->WriteTruncated();
      json_.EndObject();
    }
    json_.Key(u"imphash");
    // Taken over the whole list or not at all; a list without DLLs has no hash.
    if (hashing_ && listed_to_end_ && hash_.DllCount() > 0) {
      if (const std::optional<std::array<std::uint8_t, 16>> digest = hash_.Final()) {
        json_.Ascii(ImportHashHex(*digest));
        return;
      }
    }
    json_.Null();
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

  // One function into the hash; an import by name whose name cannot be read ends it.
  void Hash(const ImportedFunction& function) {
    if (function.by_ordinal) {
      hashing_ = hash_.AddOrdinal(static_cast<std::uint16_t>(function.lookup_entry & 0xFFFFu));
    } else if (function.name) {
      hashing_ = hash_.AddFunction(*function.name);
    } else {
      hashing_ = false;
    }
  }

  JsonWriter& json_;
  ObjectBudget& budget_;
  bool writing_;
  ImportHash<Md5Digest> hash_;
  bool hashing_ = true;         // the hash still takes items
  bool listing_ = true;         // the area still takes elements
  bool listed_to_end_ = false;  // the walk reached the end of the list
  std::optional<CappedArea> area_;
  NameInViewWriter names_;
  bool dll_open_ = false;
  bool functions_open_ = false;
  bool closed_ = false;
};

}  // namespace

void WriteImportMember(JsonWriter& json, platform::ByteView file,
                       const std::optional<platform::ImageFrame>& frame, ObjectBudget& budget,
                       bool writing, ErrorReporter& errors) {
  ImportJson imports(json, budget, writing);
  if (frame) {
    WalkImports(file, *frame, ImportRule::kLoader, imports, errors);
  } else {
    // No frame: the headers are damaged, and the walk reads them for the report's message.
    WalkImports(file, kScanLayoutRule, ImportRule::kLoader, imports, errors);
  }
  imports.Finish();
}

}  // namespace tarvil
