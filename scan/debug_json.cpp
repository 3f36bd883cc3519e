// The JSON view of the debug directory: each entry, its CodeView record, and REPRO.
#include <cstdint>
#include <optional>
#include <string>

#include "image/debug_directory.h"
#include "scan/fact_json.h"
#include "scan/fact_part.h"

namespace tarvil {
namespace {

// An entry without its path, for measuring only near the cap.
constexpr std::uint64_t kEntryBound = 768;

std::u16string_view KindName(DebugProblemKind kind) {
  switch (kind) {
    case DebugProblemKind::kDirectoryNotMapped:
      return u"not_in_section";
    case DebugProblemKind::kSizeNotMultiple:
      return u"size_not_multiple";
    case DebugProblemKind::kEntryOutsideFile:
      return u"entry_past_end_of_file";
    case DebugProblemKind::kEntryLimit:
      return u"entries_past_limit";
    case DebugProblemKind::kDataOutsideFile:
      return u"data_past_end_of_file";
    case DebugProblemKind::kCodeViewTooShort:
      return u"codeview_too_short";
  }
  return u"";
}

std::u16string_view FormatName(CodeViewFormat format) {
  switch (format) {
    case CodeViewFormat::kRsds:
      return u"RSDS";
    case CodeViewFormat::kNb10:
      return u"NB10";
    case CodeViewFormat::kOther:
      return u"other";
  }
  return u"";
}

std::u16string_view PathEndName(PdbPathEnd end) {
  switch (end) {
    case PdbPathEnd::kTerminator:
      return u"terminator";
    case PdbPathEnd::kRecordEnd:
      return u"record_end";
    case PdbPathEnd::kFileEnd:
      return u"file_end";
    case PdbPathEnd::kReadLimit:
      return u"read_limit";
  }
  return u"";
}

// The GUID as it is written: "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", in lower case.
std::string GuidText(const platform::GUID& guid) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  const auto put = [&](std::uint64_t value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
      text.push_back(kDigits[(value >> shift) & 0xF]);
    }
  };
  put(guid.Data1, 8);
  text.push_back('-');
  put(guid.Data2, 4);
  text.push_back('-');
  put(guid.Data3, 4);
  text.push_back('-');
  for (int i = 0; i < 8; ++i) {
    if (i == 2) text.push_back('-');
    put(guid.Data4[i], 2);
  }
  return text;
}

class DebugJson final : public DebugVisitor {
 public:
  DebugJson(JsonWriter& json, std::uint64_t cap) : json_(json), part_(json, u"debug", cap) {}

  void OnDebugDirectory(const DebugDirectoryFacts& facts) override {
    part_.Open();
    json_.Key(u"VirtualAddress");
    json_.Uint(facts.rva);
    json_.Key(u"Size");
    json_.Uint(facts.size);
    json_.Key(u"offset");
    json_.Uint(facts.file_offset);
    json_.Key(u"declared_entries");
    json_.Uint(facts.declared_entries);
  }

  bool OnDebugEntry(const DebugEntry& entry) override {
    const auto write = [&](JsonWriter& out) { WriteEntry(out, names_, entry); };
    const std::uint64_t bound =
        kEntryBound + (entry.codeview ? NameBound(entry.codeview->pdb_path.Size()) : 0);
    if (!part_.Admits(bound, write)) return false;
    write(json_);
    return true;
  }

  void OnProblem(const DebugProblem& problem) override {
    const bool of_entry = problem.kind != DebugProblemKind::kDirectoryNotMapped &&
                          problem.kind != DebugProblemKind::kSizeNotMultiple &&
                          problem.kind != DebugProblemKind::kEntryLimit;
    part_.AddProblem(
        {.kind = KindName(problem.kind),
         .index = of_entry ? std::optional<std::uint64_t>(problem.index) : std::nullopt,
         .offset = problem.offset});
  }

  void OnDebugDirectoryEnd(const DebugDirectoryEnd& end) override { end_ = end; }

  [[nodiscard]] bool Reproducible() const { return end_ && end_->reproducible; }

  void Finish() {
    part_.Finish([&] {
      if (!end_) return;
      json_.Key(u"entries_read");
      json_.Uint(end_->entries_read);
      // The time stamps of a reproducible build are a hash of the image, not times.
      json_.Key(u"reproducible");
      json_.Bool(end_->reproducible);
    });
  }

 private:
  static void WriteEntry(JsonWriter& out, NameInViewWriter& names, const DebugEntry& entry) {
    out.StartObject();
    out.Key(u"index");
    out.Uint(entry.index);
    out.Key(u"offset");
    out.Uint(entry.offset);
    const platform::IMAGE_DEBUG_DIRECTORY& record = entry.record;
    out.Key(u"Characteristics");
    out.Uint(record.Characteristics);
    out.Key(u"TimeDateStamp");
    out.Uint(record.TimeDateStamp);
    out.Key(u"MajorVersion");
    out.Uint(record.MajorVersion);
    out.Key(u"MinorVersion");
    out.Uint(record.MinorVersion);
    WriteValueWithName(out, u"Type", record.Type, entry.type_name);
    out.Key(u"SizeOfData");
    out.Uint(record.SizeOfData);
    out.Key(u"AddressOfRawData");
    out.Uint(record.AddressOfRawData);
    out.Key(u"PointerToRawData");
    out.Uint(record.PointerToRawData);
    if (entry.codeview) WriteCodeView(out, names, *entry.codeview);
    out.EndObject();
  }

  static void WriteCodeView(JsonWriter& out, NameInViewWriter& names,
                            const CodeViewRecord& record) {
    out.Key(u"codeview");
    out.StartObject();
    out.Key(u"offset");
    out.Uint(record.offset);
    out.Key(u"signature");
    out.Uint(record.signature);
    out.Key(u"format");
    out.Text(FormatName(record.format));
    if (record.format == CodeViewFormat::kRsds) {
      out.Key(u"guid");
      out.Ascii(GuidText(record.guid));
    } else if (record.format == CodeViewFormat::kNb10) {
      out.Key(u"offset_field");
      out.Uint(record.nb10_offset);
      out.Key(u"pdb_time_stamp");
      out.Uint(record.pdb_time_stamp);
    }
    if (record.format != CodeViewFormat::kOther) {
      out.Key(u"age");
      out.Uint(record.age);
      names.Write(out, u"pdb_path", u"pdb_path_hex", record.pdb_path);
      out.Key(u"pdb_path_end");
      out.Text(PathEndName(record.pdb_path_end));
    }
    out.EndObject();
  }

  JsonWriter& json_;
  FactPart part_;
  NameInViewWriter names_;
  std::optional<DebugDirectoryEnd> end_;
};

}  // namespace

bool WriteDebugMember(JsonWriter& json, const FactSource& source) {
  DebugJson debug(json, source.cap);
  ReadDebugDirectory(source.file, source.headers, source.layout, debug);
  debug.Finish();
  return debug.Reproducible();
}

}  // namespace tarvil
