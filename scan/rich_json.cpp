// The JSON view of the rich header: its entries, its key, whether its checksum matches, and the
// MD5 of its unmasked words.
#include <array>
#include <cstdint>
#include <optional>

#include "filefacts/md5_digest.h"
#include "image/rich_header.h"
#include "job/contract/hex_digits.h"
#include "scan/enum_names.h"
#include "scan/fact_json.h"
#include "scan/fact_part.h"

namespace tarvil {
namespace {

constexpr std::uint64_t kEntryBound = 160;

constexpr EnumName<RichProblemKind> kRichProblemNames[] = {
    {RichProblemKind::kNoStartMarker, u"no_start_marker"},
    {RichProblemKind::kPaddingNotZero, u"padding_not_zero"},
    {RichProblemKind::kEntriesMisaligned, u"entries_misaligned"},
};
static_assert(NamesEveryValueInOrder(kRichProblemNames));

class RichJson final : public RichHeaderVisitor {
 public:
  RichJson(JsonWriter& json, ObjectBudget& budget)
      : json_(json), part_(json, u"rich", budget, ListArea::kRich) {}

  void OnRichHeader(const RichHeaderFacts& facts) override {
    part_.Open();
    WriteUints(json_, {{u"offset", facts.start_offset},
                       {u"end_offset", facts.end_offset},
                       {u"key", facts.key},
                       {u"entry_count", facts.entry_count}});
  }

  bool OnRichEntry(const RichEntry& entry) override {
    const auto write = [&](JsonWriter& out) {
      out.StartObject();
      WriteUints(out, {{u"index", entry.index},
                       {u"offset", entry.offset},
                       {u"product_id", entry.product_id},
                       {u"build", entry.build},
                       {u"count", entry.count}});
      out.EndObject();
    };
    return part_.Add(kEntryBound, write);
  }

  void OnRichClearWord(platform::DWORD word) override {
    const std::array<std::uint8_t, 4> bytes = {
        static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
        static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
    clear_data_.Update(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    has_clear_data_ = true;
  }

  void OnRichChecksum(const RichChecksum& checksum) override { checksum_ = checksum; }

  void OnProblem(const RichProblem& problem) override {
    part_.AddProblem({.kind = NameOf(kRichProblemNames, problem.kind), .offset = problem.offset});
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
      if (!has_clear_data_) return;
      // Also over every entry, so that two builds of one tool set cluster whatever the cap.
      std::array<std::uint8_t, 16> digest;
      clear_data_.Final(digest);
      json_.Key(u"hash");
      json_.Ascii(HexText(digest));
    });
  }

 private:
  JsonWriter& json_;
  FactPart part_;
  std::optional<RichChecksum> checksum_;
  Md5Digest clear_data_;  // "DanS" to "Rich", unmasked
  bool has_clear_data_ = false;
};

}  // namespace

void WriteRichMember(JsonWriter& json, const FactSource& source) {
  RichJson rich(json, source.budget);
  ReadRichHeader(source.file, source.headers, rich);
  rich.Finish();
}

}  // namespace tarvil
