// The JSON view of the export directory: its record, and each export with its names or forwarder.
#include <cstdint>
#include <optional>

#include "image/export_directory.h"
#include "scan/enum_names.h"
#include "scan/fact_json.h"
#include "scan/fact_part.h"
#include "scan/record_json.h"

namespace tarvil {
namespace {

// The elements without their names, for measuring only near the cap.
constexpr std::uint64_t kExportBound = 256;
constexpr std::uint64_t kNameBound = 96;

constexpr EnumName<ExportProblemKind> kExportProblemNames[] = {
    {ExportProblemKind::kNotInSection, u"not_in_section"},
    {ExportProblemKind::kPastEndOfFile, u"past_end_of_file"},
    {ExportProblemKind::kPastLimit, u"past_limit"},
    {ExportProblemKind::kPastAddressTable, u"past_address_table"},
};
static_assert(NamesEveryValueInOrder(kExportProblemNames));

constexpr EnumName<ExportTable> kExportTableNames[] = {
    {ExportTable::kDirectory, u"directory"},
    {ExportTable::kAddressTable, u"address_table"},
    {ExportTable::kNamePointerTable, u"name_pointer_table"},
    {ExportTable::kOrdinalTable, u"ordinal_table"},
};
static_assert(NamesEveryValueInOrder(kExportTableNames));

class ExportJson final : public ExportVisitor {
 public:
  ExportJson(JsonWriter& json, ObjectBudget& budget)
      : json_(json), part_(json, u"exports", budget, ListArea::kExports) {}

  [[nodiscard]] std::uint64_t NameReadLimit() const override { return part_.Room() + 1; }

  void OnExportDirectory(const ExportDirectoryFacts& facts) override {
    part_.Open();
    json_.Key(u"offset");
    json_.Uint(facts.offset);
    WriteRecordFields(json_, facts.record, platform::kExportDirectoryFields);
    // A name longer than the cap cannot go in: the part then ends there, cut.
    const auto name = [&](JsonWriter& out) {
      WriteNameOrNull(out, names_, u"dll_name", u"dll_name_hex", facts.dll_name);
    };
    if (part_.AdmitsMember(facts.dll_name ? NameBound(facts.dll_name->Size()) : 64, name)) {
      name(json_);
    } else {
      json_.Key(u"dll_name");
      json_.Null();
    }
  }

  bool OnExport(const ExportedFunction& function) override {
    const auto head = [&](JsonWriter& out) { WriteHead(out, names_, function); };
    const auto measure = [&](JsonWriter& out) {
      out.StartObject();
      head(out);
      out.EndObject();
    };
    const std::uint64_t bound =
        kExportBound + (function.forwarder ? NameBound(function.forwarder->Size()) : 0);
    if (!part_.Admits(bound, measure)) return false;
    json_.StartObject();
    head(json_);
    json_.Key(u"names");
    json_.StartArray();
    bool whole = true;
    for (std::size_t i = 0; i < function.names.Size(); ++i) {
      const ExportName name = function.names[i];
      const auto write = [&](JsonWriter& out) { WriteName(out, names_, name); };
      if (!part_.Add(kNameBound + (name.name ? NameBound(name.name->Size()) : 0), write)) {
        whole = false;
        break;
      }
    }
    json_.EndArray();
    json_.EndObject();
    return whole;
  }

  void OnProblem(const ExportProblem& problem) override {
    part_.AddProblem({.kind = NameOf(kExportProblemNames, problem.kind),
                      .table = NameOf(kExportTableNames, problem.table),
                      .offset = problem.offset,
                      .rva = problem.rva,
                      .declared = problem.declared,
                      .read = problem.read,
                      .first = problem.kind == ExportProblemKind::kPastAddressTable
                                   ? std::optional<std::uint64_t>(problem.first)
                                   : std::nullopt});
  }

  void Finish() { part_.Finish(); }

 private:
  static void WriteHead(JsonWriter& out, NameInViewWriter& names,
                        const ExportedFunction& function) {
    WriteUints(
        out, {{u"index", function.index}, {u"ordinal", function.ordinal}, {u"rva", function.rva}});
    if (function.forwarded) {
      WriteNameOrNull(out, names, u"forwarder", u"forwarder_hex", function.forwarder);
    }
  }

  static void WriteName(JsonWriter& out, NameInViewWriter& names, const ExportName& name) {
    out.StartObject();
    WriteUints(out, {{u"position", name.position}, {u"rva", name.rva}});
    WriteNameOrNull(out, names, u"name", u"name_hex", name.name);
    out.EndObject();
  }

  JsonWriter& json_;
  FactPart part_;
  NameInViewWriter names_;
};

}  // namespace

void WriteExportsMember(JsonWriter& json, const FactSource& source) {
  ExportJson exports(json, source.budget);
  ReadExportDirectory(source.file, source.frame, exports);
  exports.Finish();
}

}  // namespace tarvil
