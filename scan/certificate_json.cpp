// The JSON view of the certificate table: each entry's place, revision, type and length.
#include <cstdint>
#include <optional>

#include "image/certificate_table.h"
#include "scan/enum_names.h"
#include "scan/fact_json.h"
#include "scan/fact_part.h"
#include "scan/record_json.h"

namespace tarvil {
namespace {

constexpr std::uint64_t kEntryBound = 320;

constexpr EnumName<CertificateProblemKind> kCertificateProblemNames[] = {
    {CertificateProblemKind::kTableOverlapsHeaders, u"table_overlaps_headers"},
    {CertificateProblemKind::kTablePastEndOfFile, u"table_past_end_of_file"},
    {CertificateProblemKind::kLengthTooSmall, u"length_too_small"},
    {CertificateProblemKind::kLengthPastTable, u"length_past_table"},
    {CertificateProblemKind::kEntryPastEndOfFile, u"entry_past_end_of_file"},
    {CertificateProblemKind::kTrailingBytes, u"trailing_bytes"},
    {CertificateProblemKind::kEntryLimit, u"entries_past_limit"},
};
static_assert(NamesEveryValueInOrder(kCertificateProblemNames));

constexpr FieldShape kCertificateShapes[] = {
    NamedShape(u"wCertificateType", kCertificateTypeNames),
};
static_assert(ShapesNameFields(kCertificateShapes, platform::kWinCertificateFields));

class CertificateJson final : public CertificateVisitor {
 public:
  CertificateJson(JsonWriter& json, ObjectBudget& budget)
      : json_(json), part_(json, u"certificates", budget, ListArea::kCertificates) {}

  void OnCertificateTable(const CertificateTableFacts& facts) override {
    part_.Open();
    // The security directory's VirtualAddress is a file offset.
    WriteUints(json_, {{u"offset", facts.offset}, {u"size", facts.size}});
  }

  bool OnCertificate(const CertificateEntry& entry) override {
    const auto write = [&](JsonWriter& out) {
      out.StartObject();
      WriteUints(out, {{u"index", entry.index}, {u"offset", entry.offset}});
      WriteRecordFields(out, entry.header, platform::kWinCertificateFields, kCertificateShapes);
      WriteUints(out, {{u"data_offset", entry.data_offset}, {u"data_size", entry.data_size}});
      out.EndObject();
    };
    return part_.Add(kEntryBound, write);
  }

  void OnProblem(const CertificateProblem& problem) override {
    const bool of_table = problem.kind == CertificateProblemKind::kTableOverlapsHeaders ||
                          problem.kind == CertificateProblemKind::kTablePastEndOfFile ||
                          problem.kind == CertificateProblemKind::kEntryLimit;
    part_.AddProblem(
        {.kind = NameOf(kCertificateProblemNames, problem.kind),
         .index = of_table ? std::nullopt : std::optional<std::uint64_t>(problem.index),
         .offset = problem.offset});
  }

  void Finish() { part_.Finish(); }

 private:
  JsonWriter& json_;
  FactPart part_;
};

}  // namespace

void WriteCertificatesMember(JsonWriter& json, const FactSource& source) {
  CertificateJson certificates(json, source.budget);
  // The walk was made before the pass, for the signatures: its facts are held.
  source.signatures.ReplayCertificateTable(certificates);
  certificates.Finish();
}

}  // namespace tarvil
