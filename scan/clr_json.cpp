// The JSON view of the CLR header: runtime version, flags by name and the metadata version.
#include <cstdint>
#include <optional>

#include "image/clr_header.h"
#include "scan/enum_names.h"
#include "scan/fact_json.h"
#include "scan/fact_part.h"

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

void WriteDirectory(JsonWriter& json, std::u16string_view key,
                    const platform::IMAGE_DATA_DIRECTORY& directory) {
  json.Key(key);
  json.StartObject();
  WriteUints(json, {{u"VirtualAddress", directory.VirtualAddress}, {u"Size", directory.Size}});
  json.EndObject();
}

class ClrJson final : public ClrVisitor {
 public:
  ClrJson(JsonWriter& json, ObjectBudget& budget)
      : json_(json), part_(json, u"clr", budget, ListArea::kClr, false) {}

  void OnClrHeader(const ClrHeaderFacts& facts) override {
    part_.Open();
    const platform::IMAGE_COR20_HEADER& header = facts.header;
    WriteUints(json_, {{u"offset", facts.offset},
                       {u"cb", header.cb},
                       {u"MajorRuntimeVersion", header.MajorRuntimeVersion},
                       {u"MinorRuntimeVersion", header.MinorRuntimeVersion}});
    WriteDirectory(json_, u"MetaData", header.MetaData);
    WriteFlags(json_, u"Flags", header.Flags, kClrFlagsNames);
    json_.Key(u"EntryPointToken");
    json_.Uint(header.EntryPointToken);
    WriteDirectory(json_, u"Resources", header.Resources);
    WriteDirectory(json_, u"StrongNameSignature", header.StrongNameSignature);
    WriteDirectory(json_, u"CodeManagerTable", header.CodeManagerTable);
    WriteDirectory(json_, u"VTableFixups", header.VTableFixups);
    WriteDirectory(json_, u"ExportAddressTableJumps", header.ExportAddressTableJumps);
    WriteDirectory(json_, u"ManagedNativeHeader", header.ManagedNativeHeader);
    WriteOptional(json_, u"metadata_offset", facts.metadata_offset);
    if (facts.metadata) {
      const MetadataRootFields& root = *facts.metadata;
      json_.Key(u"metadata");
      json_.StartObject();
      WriteUints(json_, {{u"Signature", root.Signature},
                         {u"MajorVersion", root.MajorVersion},
                         {u"MinorVersion", root.MinorVersion},
                         {u"Reserved", root.Reserved},
                         {u"Length", root.Length}});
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
  ReadClrHeader(source.file, source.headers, source.layout, clr);
  clr.Finish();
}

}  // namespace tarvil
