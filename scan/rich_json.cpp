// The JSON view of the rich header: its entries, its key and whether its checksum matches.
#include <cstdint>
#include <optional>

#include "image/rich_header.h"
#include "scan/fact_json.h"
#include "scan/fact_part.h"

namespace tarvil {
namespace {

constexpr std::uint64_t kEntryBound = 160;

std::u16string_view KindName(RichProblemKind kind) {
  switch (kind) {
    case RichProblemKind::kNoStartMarker:
      return u"no_start_marker";
    case RichProblemKind::kPaddingNotZero:
      return u"padding_not_zero";
    case RichProblemKind::kEntriesMisaligned:
      return u"entries_misaligned";
  }
  return u"";
}

class RichJson final : public RichHeaderVisitor {
 public:
  RichJson(JsonWriter& json, std::uint64_t cap) : json_(json), part_(json, u"rich", cap) {}

  void OnRichHeader(const RichHeaderFacts& facts) override {
    part_.Open();
    json_.Key(u"offset");
    json_.Uint(facts.start_offset);
    json_.Key(u"end_offset");
    json_.Uint(facts.end_offset);
    json_.Key(u"key");
    json_.Uint(facts.key);
    json_.Key(u"entry_count");
    json_.Uint(facts.entry_count);
  }

  bool OnRichEntry(const RichEntry& entry) override {
    const auto write = [&](JsonWriter& out) {
      out.StartObject();
      out.Key(u"index");
      out.Uint(entry.index);
      out.Key(u"offset");
      out.Uint(entry.offset);
      out.Key(u"product_id");
      out.Uint(entry.product_id);
      out.Key(u"build");
      out.Uint(entry.build);
      out.Key(u"count");
      out.Uint(entry.count);
      out.EndObject();
    };
    if (!part_.Admits(kEntryBound, write)) return false;
    write(json_);
    return true;
  }

  void OnRichChecksum(const RichChecksum& checksum) override { checksum_ = checksum; }

  void OnProblem(const RichProblem& problem) override {
    part_.AddProblem({.kind = KindName(problem.kind), .offset = problem.offset});
  }

  void Finish() {
    part_.Finish([&] {
      if (!checksum_) return;
      // Taken over every entry, also those past the cap.
      json_.Key(u"checksum");
      json_.StartObject();
      json_.Key(u"computed");
      json_.Uint(checksum_->computed);
      json_.Key(u"matches");
      json_.Bool(checksum_->matches);
      json_.EndObject();
    });
  }

 private:
  JsonWriter& json_;
  FactPart part_;
  std::optional<RichChecksum> checksum_;
};

}  // namespace

void WriteRichMember(JsonWriter& json, const FactSource& source) {
  RichJson rich(json, source.cap);
  ReadRichHeader(source.file, source.headers, rich);
  rich.Finish();
}

}  // namespace tarvil
