// The JSON view of the certificate table: each entry's place, revision, type and length.
#include <cstdint>
#include <optional>

#include "image/certificate_table.h"
#include "scan/fact_json.h"
#include "scan/fact_part.h"

namespace tarvil {
namespace {

constexpr std::uint64_t kEntryBound = 320;

std::u16string_view KindName(CertificateProblemKind kind) {
  switch (kind) {
    case CertificateProblemKind::kTableOverlapsHeaders:
      return u"table_overlaps_headers";
    case CertificateProblemKind::kTablePastEndOfFile:
      return u"table_past_end_of_file";
    case CertificateProblemKind::kLengthTooSmall:
      return u"length_too_small";
    case CertificateProblemKind::kLengthPastTable:
      return u"length_past_table";
    case CertificateProblemKind::kEntryPastEndOfFile:
      return u"entry_past_end_of_file";
    case CertificateProblemKind::kTrailingBytes:
      return u"trailing_bytes";
    case CertificateProblemKind::kEntryLimit:
      return u"entries_past_limit";
  }
  return u"";
}

class CertificateJson final : public CertificateVisitor {
 public:
  CertificateJson(JsonWriter& json, std::uint64_t cap)
      : json_(json), part_(json, u"certificates", cap) {}

  void OnCertificateTable(const CertificateTableFacts& facts) override {
    part_.Open();
    // The security directory's VirtualAddress is a file offset.
    json_.Key(u"offset");
    json_.Uint(facts.offset);
    json_.Key(u"size");
    json_.Uint(facts.size);
  }

  bool OnCertificate(const CertificateEntry& entry) override {
    const auto write = [&](JsonWriter& out) {
      out.StartObject();
      out.Key(u"index");
      out.Uint(entry.index);
      out.Key(u"offset");
      out.Uint(entry.offset);
      out.Key(u"dwLength");
      out.Uint(entry.header.dwLength);
      out.Key(u"wRevision");
      out.Uint(entry.header.wRevision);
      WriteValueWithName(out, u"wCertificateType", entry.header.wCertificateType, entry.type_name);
      out.Key(u"data_offset");
      out.Uint(entry.data_offset);
      out.Key(u"data_size");
      out.Uint(entry.data_size);
      out.EndObject();
    };
    if (!part_.Admits(kEntryBound, write)) return false;
    write(json_);
    return true;
  }

  void OnProblem(const CertificateProblem& problem) override {
    const bool of_table = problem.kind == CertificateProblemKind::kTableOverlapsHeaders ||
                          problem.kind == CertificateProblemKind::kTablePastEndOfFile ||
                          problem.kind == CertificateProblemKind::kEntryLimit;
    part_.AddProblem(
        {.kind = KindName(problem.kind),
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
  CertificateJson certificates(json, source.cap);
  ReadCertificateTable(source.file, source.headers, source.layout, certificates);
  certificates.Finish();
}

}  // namespace tarvil
