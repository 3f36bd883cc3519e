// The JSON view of the debug directory: each entry, its CodeView record, and REPRO.
#include <cstdint>
#include <optional>
#include <string>

#include "image/debug_directory.h"
#include "job/contract/hex_digits.h"
#include "scan/enum_names.h"
#include "scan/fact_json.h"
#include "scan/fact_part.h"
#include "scan/record_json.h"

namespace tarvil {
namespace {

// An entry without its path, for measuring only near the cap.
constexpr std::uint64_t kEntryBound = 768;

constexpr EnumName<DebugProblemKind> kDebugProblemNames[] = {
    {DebugProblemKind::kDirectoryNotMapped, u"not_in_section"},
    {DebugProblemKind::kSizeNotMultiple, u"size_not_multiple"},
    {DebugProblemKind::kEntryOutsideFile, u"entry_past_end_of_file"},
    {DebugProblemKind::kEntryLimit, u"entries_past_limit"},
    {DebugProblemKind::kDataOutsideFile, u"data_past_end_of_file"},
    {DebugProblemKind::kCodeViewTooShort, u"codeview_too_short"},
};
static_assert(NamesEveryValueInOrder(kDebugProblemNames));

constexpr EnumName<CodeViewFormat> kCodeViewFormatNames[] = {
    {CodeViewFormat::kRsds, u"RSDS"},
    {CodeViewFormat::kNb10, u"NB10"},
    {CodeViewFormat::kOther, u"other"},
};
static_assert(NamesEveryValueInOrder(kCodeViewFormatNames));

constexpr EnumName<PdbPathEnd> kPdbPathEndNames[] = {
    {PdbPathEnd::kTerminator, u"terminator"},
    {PdbPathEnd::kRecordEnd, u"record_end"},
    {PdbPathEnd::kFileEnd, u"file_end"},
    {PdbPathEnd::kReadLimit, u"read_limit"},
};
static_assert(NamesEveryValueInOrder(kPdbPathEndNames));

// The GUID as it is written: "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", in lower case.
std::string GuidText(const platform::GUID& guid) {
  std::string text;
  const auto put = [&](std::uint64_t value, int digits) { AppendHexNumber(text, value, digits); };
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

constexpr FieldShape kEntryShapes[] = {NamedShape(u"Type", kDebugTypeNames)};
static_assert(ShapesNameFields(kEntryShapes, platform::kDebugDirectoryFields));

class DebugJson final : public DebugVisitor {
 public:
  DebugJson(JsonWriter& json, ObjectBudget& budget)
      : json_(json), part_(json, u"debug", budget, ListArea::kDebug) {}

  void OnDebugDirectory(const DebugDirectoryFacts& facts) override {
    part_.Open();
    WriteUints(json_, {{u"VirtualAddress", facts.rva},
                       {u"Size", facts.size},
                       {u"offset", facts.file_offset},
                       {u"declared_entries", facts.declared_entries}});
  }

  bool OnDebugEntry(const DebugEntry& entry) override {
    const auto write = [&](JsonWriter& out) { WriteEntry(out, names_, entry); };
    const std::uint64_t bound =
        kEntryBound + (entry.codeview ? NameBound(entry.codeview->pdb_path.Size()) : 0);
    return part_.Add(bound, write);
  }

  void OnProblem(const DebugProblem& problem) override {
    const bool of_entry = problem.kind != DebugProblemKind::kDirectoryNotMapped &&
                          problem.kind != DebugProblemKind::kSizeNotMultiple &&
                          problem.kind != DebugProblemKind::kEntryLimit;
    part_.AddProblem(
        {.kind = NameOf(kDebugProblemNames, problem.kind),
         .index = of_entry ? std::optional<std::uint64_t>(problem.index) : std::nullopt,
         .offset = problem.offset});
  }

  void OnDebugDirectoryEnd(const DebugDirectoryEnd& end) override { end_ = end; }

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
    WriteUints(out, {{u"index", entry.index}, {u"offset", entry.offset}});
    WriteRecordFields(out, entry.record, platform::kDebugDirectoryFields, kEntryShapes);
    if (entry.codeview) WriteCodeView(out, names, *entry.codeview);
    out.EndObject();
  }

  static void WriteCodeView(JsonWriter& out, NameInViewWriter& names,
                            const CodeViewRecord& record) {
    out.Key(u"codeview");
    out.StartObject();
    WriteUints(out, {{u"offset", record.offset}, {u"signature", record.signature}});
    out.Key(u"format");
    out.Text(NameOf(kCodeViewFormatNames, record.format));
    if (record.format == CodeViewFormat::kRsds) {
      out.Key(u"guid");
      out.Ascii(GuidText(record.guid));
    } else if (record.format == CodeViewFormat::kNb10) {
      WriteUints(
          out, {{u"offset_field", record.nb10_offset}, {u"pdb_time_stamp", record.pdb_time_stamp}});
    }
    if (record.format != CodeViewFormat::kOther) {
      out.Key(u"age");
      out.Uint(record.age);
      names.Write(out, u"pdb_path", u"pdb_path_hex", record.pdb_path);
      out.Key(u"pdb_path_end");
      out.Text(NameOf(kPdbPathEndNames, record.pdb_path_end));
    }
    out.EndObject();
  }

  JsonWriter& json_;
  FactPart part_;
  NameInViewWriter names_;
  std::optional<DebugDirectoryEnd> end_;
};

}  // namespace

void WriteDebugMember(JsonWriter& json, const FactSource& source) {
  DebugJson debug(json, source.budget);
  source.debug.Replay(debug);
  debug.Finish();
}

}  // namespace tarvil
