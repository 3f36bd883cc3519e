// The JSON view of the CLR header: runtime version, flags by name and the metadata version.
#include <cstdint>
#include <optional>

#include "image/clr_header.h"
#include "scan/enum_names.h"
#include "scan/fact_json.h"
#include "scan/fact_part.h"
#include "scan/record_json.h"

namespace tarvil {
namespace {

constexpr EnumName<ClrProblemKind> kClrProblemNames[] = {
    {ClrProblemKind::kNotInSection, u"not_in_section"},
    {ClrProblemKind::kPastEndOfFile, u"past_end_of_file"},
    {ClrProblemKind::kMetadataNotInSection, u"metadata_not_in_section"},
    {ClrProblemKind::kMetadataPastEndOfFile, u"metadata_past_end_of_file"},
    {ClrProblemKind::kNoMetadataSignature, u"no_metadata_signature"},
    {ClrProblemKind::kVersionLengthPastMetadata, u"version_length_past_metadata"},
};
static_assert(NamesEveryValueInOrder(kClrProblemNames));

constexpr FieldShape kHeaderShapes[] = {
    DirectoryShape(u"MetaData"),
    FlagsShape(u"Flags", kClrFlagsNames),
    DirectoryShape(u"Resources"),
    DirectoryShape(u"StrongNameSignature"),
    DirectoryShape(u"CodeManagerTable"),
    DirectoryShape(u"VTableFixups"),
    DirectoryShape(u"ExportAddressTableJumps"),
    DirectoryShape(u"ManagedNativeHeader"),
};
static_assert(ShapesNameFields(kHeaderShapes, platform::kCor20HeaderFields));

class ClrJson final : public ClrVisitor {
 public:
  ClrJson(JsonWriter& json, ObjectBudget& budget)
      : json_(json), part_(json, u"clr", budget, ListArea::kClr, false) {}

  void OnClrHeader(const ClrHeaderFacts& facts) override {
    part_.Open();
    json_.Key(u"offset");
    json_.Uint(facts.offset);
    WriteRecordFields(json_, facts.header, platform::kCor20HeaderFields, kHeaderShapes);
    WriteOptional(json_, u"metadata_offset", facts.metadata_offset);
    if (facts.metadata) {
      json_.Key(u"metadata");
      json_.StartObject();
      WriteRecordFields(json_, *facts.metadata, kMetadataRootFields);
      json_.EndObject();
    }
    // At most kMetadataVersionLimit bytes: far below any cap.
    if (facts.version) names_.Write(json_, u"version", u"version_hex", *facts.version);
  }

  void OnProblem(const ClrProblem& problem) override {
    part_.AddProblem({.kind = NameOf(kClrProblemNames, problem.kind), .offset = problem.offset});
  }

  void Finish() { part_.Finish(); }

 private:
  JsonWriter& json_;
  FactPart part_;
  NameInViewWriter names_;
};

}  // namespace

void WriteClrMember(JsonWriter& json, const FactSource& source) {
  ClrJson clr(json, source.budget);
  ReadClrHeader(source.file, source.frame, clr);
  clr.Finish();
}

}  // namespace tarvil
