// The JSON view of the TLS directory: its fields and the callback addresses.
#include <cstdint>
#include <optional>

#include "image/tls_directory.h"
#include "scan/enum_names.h"
#include "scan/fact_json.h"
#include "scan/fact_part.h"
#include "scan/record_json.h"

namespace tarvil {
namespace {

constexpr std::uint64_t kCallbackBound = 96;

constexpr EnumName<TlsProblemKind> kTlsProblemNames[] = {
    {TlsProblemKind::kNotInSection, u"not_in_section"},
    {TlsProblemKind::kPastEndOfFile, u"past_end_of_file"},
    {TlsProblemKind::kCallbacksBelowImageBase, u"callbacks_below_image_base"},
    {TlsProblemKind::kCallbacksOutsideImage, u"callbacks_outside_image"},
    {TlsProblemKind::kCallbacksNotInSection, u"callbacks_not_in_section"},
    {TlsProblemKind::kCallbacksPastEndOfFile, u"callbacks_past_end_of_file"},
    {TlsProblemKind::kCallbacksPastLimit, u"callbacks_past_limit"},
};
static_assert(NamesEveryValueInOrder(kTlsProblemNames));

class TlsJson final : public TlsVisitor {
 public:
  TlsJson(JsonWriter& json, ObjectBudget& budget)
      : json_(json), part_(json, u"tls", budget, ListArea::kTls) {}

  void OnTlsDirectory(const TlsDirectoryFacts& facts) override {
    part_.Open();
    json_.Key(u"offset");
    json_.Uint(facts.offset);
    WriteRecordFields(json_, facts.fields, kTlsDirectoryFields);
    WriteOptional(json_, u"callbacks_rva", facts.callbacks_rva);
    WriteOptional(json_, u"callbacks_offset", facts.callbacks_offset);
  }

  bool OnCallback(const TlsCallback& callback) override {
    const auto write = [&](JsonWriter& out) {
      out.StartObject();
      out.Key(u"address");
      out.Uint(callback.address);
      WriteOptional(out, u"rva", callback.rva);
      out.EndObject();
    };
    return part_.Add(kCallbackBound, write);
  }

  void OnProblem(const TlsProblem& problem) override {
    const bool in_array = problem.kind == TlsProblemKind::kCallbacksPastEndOfFile ||
                          problem.kind == TlsProblemKind::kCallbacksPastLimit;
    part_.AddProblem(
        {.kind = NameOf(kTlsProblemNames, problem.kind),
         .offset = problem.offset,
         .read = in_array ? std::optional<std::uint64_t>(problem.callbacks_read) : std::nullopt});
  }

  void Finish() { part_.Finish(); }

 private:
  JsonWriter& json_;
  FactPart part_;
};

}  // namespace

void WriteTlsMember(JsonWriter& json, const FactSource& source) {
  TlsJson tls(json, source.budget);
  ReadTlsDirectory(source.file, source.frame, tls);
  tls.Finish();
}

}  // namespace tarvil
