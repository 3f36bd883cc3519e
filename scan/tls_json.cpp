// The JSON view of the TLS directory: its fields and the callback addresses.
#include <cstdint>
#include <optional>

#include "image/tls_directory.h"
#include "scan/fact_json.h"
#include "scan/fact_part.h"

namespace tarvil {
namespace {

constexpr std::uint64_t kCallbackBound = 96;

std::u16string_view KindName(TlsProblemKind kind) {
  switch (kind) {
    case TlsProblemKind::kNotInSection:
      return u"not_in_section";
    case TlsProblemKind::kPastEndOfFile:
      return u"past_end_of_file";
    case TlsProblemKind::kCallbacksBelowImageBase:
      return u"callbacks_below_image_base";
    case TlsProblemKind::kCallbacksOutsideImage:
      return u"callbacks_outside_image";
    case TlsProblemKind::kCallbacksNotInSection:
      return u"callbacks_not_in_section";
    case TlsProblemKind::kCallbacksPastEndOfFile:
      return u"callbacks_past_end_of_file";
    case TlsProblemKind::kCallbacksPastLimit:
      return u"callbacks_past_limit";
  }
  return u"";
}

class TlsJson final : public TlsVisitor {
 public:
  TlsJson(JsonWriter& json, std::uint64_t cap) : json_(json), part_(json, u"tls", cap) {}

  void OnTlsDirectory(const TlsDirectoryFacts& facts) override {
    part_.Open();
    json_.Key(u"offset");
    json_.Uint(facts.offset);
    const TlsDirectoryFields& fields = facts.fields;
    for (const auto& [key, value] :
         {std::pair{u"StartAddressOfRawData", fields.StartAddressOfRawData},
          {u"EndAddressOfRawData", fields.EndAddressOfRawData},
          {u"AddressOfIndex", fields.AddressOfIndex},
          {u"AddressOfCallBacks", fields.AddressOfCallBacks},
          {u"SizeOfZeroFill", platform::ULONGLONG{fields.SizeOfZeroFill}},
          {u"Characteristics", platform::ULONGLONG{fields.Characteristics}}}) {
      json_.Key(key);
      json_.Uint(value);
    }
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
    if (!part_.Admits(kCallbackBound, write)) return false;
    write(json_);
    return true;
  }

  void OnProblem(const TlsProblem& problem) override {
    const bool in_array = problem.kind == TlsProblemKind::kCallbacksPastEndOfFile ||
                          problem.kind == TlsProblemKind::kCallbacksPastLimit;
    part_.AddProblem(
        {.kind = KindName(problem.kind),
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
  TlsJson tls(json, source.cap);
  ReadTlsDirectory(source.file, source.headers, source.layout, tls);
  tls.Finish();
}

}  // namespace tarvil
