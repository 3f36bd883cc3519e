// The JSON view of the delay-load imports: each descriptor with its DLL and functions.
#include <cstdint>
#include <optional>

#include "image/delay_import_directory.h"
#include "scan/enum_names.h"
#include "scan/fact_json.h"
#include "scan/fact_part.h"
#include "scan/record_json.h"

namespace tarvil {
namespace {

// The elements without their names, for measuring only near the cap.
constexpr std::uint64_t kDescriptorBound = 640;
constexpr std::uint64_t kFunctionBound = 256;

constexpr EnumName<DelayImportProblemKind> kDelayImportProblemNames[] = {
    {DelayImportProblemKind::kNotInSection, u"not_in_section"},
    {DelayImportProblemKind::kDescriptorsPastEnd, u"descriptors_past_end_of_file"},
    {DelayImportProblemKind::kDescriptorsPastLimit, u"descriptors_past_limit"},
    {DelayImportProblemKind::kNameTablePastEnd, u"name_table_past_end_of_file"},
    {DelayImportProblemKind::kFunctionsPastLimit, u"functions_past_limit"},
};
static_assert(NamesEveryValueInOrder(kDelayImportProblemNames));

class DelayImportJson final : public DelayImportVisitor {
 public:
  DelayImportJson(JsonWriter& json, ObjectBudget& budget)
      : json_(json), part_(json, u"delay_imports", budget, ListArea::kDelayImports) {}

  [[nodiscard]] std::uint64_t NameReadLimit() const override { return part_.Room() + 1; }

  bool OnDescriptor(const DelayImportDescriptorFacts& descriptor) override {
    const auto head = [&](JsonWriter& out) { WriteHead(out, names_, descriptor); };
    const auto measure = [&](JsonWriter& out) {
      out.StartObject();
      head(out);
      out.EndObject();
    };
    const std::uint64_t bound =
        kDescriptorBound + (descriptor.dll_name ? NameBound(descriptor.dll_name->Size()) : 0);
    if (!part_.Admits(bound, measure)) return false;
    json_.StartObject();
    head(json_);
    json_.Key(u"functions");
    json_.StartArray();
    descriptor_open_ = true;
    return true;
  }

  bool OnFunction(const DelayImportedFunction& function) override {
    const auto write = [&](JsonWriter& out) { WriteFunction(out, names_, function); };
    const std::uint64_t bound =
        kFunctionBound + (function.name ? NameBound(function.name->Size()) : 0);
    return part_.Add(bound, write);
  }

  bool OnDescriptorEnd(std::uint64_t function_count) override {
    json_.EndArray();
    json_.Key(u"function_count");
    json_.Uint(function_count);
    json_.EndObject();
    descriptor_open_ = false;
    return true;
  }

  void OnProblem(const DelayImportProblem& problem) override {
    part_.AddProblem({.kind = NameOf(kDelayImportProblemNames, problem.kind),
                      .index = problem.descriptor,
                      .offset = problem.offset});
  }

  // Closes a descriptor the cap left open.
  void Finish() {
    if (descriptor_open_) {
      json_.EndArray();
      json_.EndObject();
    }
    part_.Finish();
  }

 private:
  static void WriteHead(JsonWriter& out, NameInViewWriter& names,
                        const DelayImportDescriptorFacts& facts) {
    WriteUints(out, {{u"index", facts.index}, {u"offset", facts.offset}});
    WriteRecordFields(out, facts.descriptor, platform::kDelayLoadDescriptorFields);
    // In the old form the fields are virtual addresses: their RVAs, where they name one.
    out.Key(u"rva_based");
    out.Bool(facts.rva_based);
    WriteOptional(out, u"dll_name_rva", facts.dll_name_rva);
    WriteOptional(out, u"module_handle_rva", facts.module_handle_rva);
    WriteOptional(out, u"address_table_rva", facts.address_table_rva);
    WriteOptional(out, u"name_table_rva", facts.name_table_rva);
    WriteOptional(out, u"bound_address_table_rva", facts.bound_address_table_rva);
    WriteOptional(out, u"unload_information_table_rva", facts.unload_information_table_rva);
    WriteNameOrNull(out, names, u"dll_name", u"dll_name_hex", facts.dll_name);
    WriteOptional(out, u"name_table_offset", facts.name_table_offset);
  }

  static void WriteFunction(JsonWriter& out, NameInViewWriter& names,
                            const DelayImportedFunction& function) {
    out.StartObject();
    out.Key(u"index");
    out.Uint(function.index);
    if (function.by_ordinal) {
      out.Key(u"ordinal");
      out.Uint(function.ordinal);
    } else {
      WriteNameOrNull(out, names, u"name", u"name_hex", function.name);
      WriteOptional(out, u"hint_name_rva", function.hint_name_rva);
      if (function.hint) {
        out.Key(u"hint");
        out.Uint(*function.hint);
      }
    }
    out.Key(u"name_entry");
    out.Uint(function.name_entry);
    WriteOptional(out, u"address", function.address_entry);
    out.EndObject();
  }

  JsonWriter& json_;
  FactPart part_;
  NameInViewWriter names_;
  bool descriptor_open_ = false;
};

}  // namespace

void WriteDelayImportsMember(JsonWriter& json, const FactSource& source) {
  DelayImportJson imports(json, source.budget);
  ReadDelayImports(source.file, source.frame, imports);
  imports.Finish();
}

}  // namespace tarvil
