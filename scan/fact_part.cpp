// FactPart: opening a part, keeping its problems and writing them behind its entries.
#include "scan/fact_part.h"

namespace tarvil {

void FactPart::Open() {
  if (area_) return;
  json_.Key(key_);
  json_.StartObject();
  area_.emplace(json_, budget_, list_area_);
}

void FactPart::OpenEntries() {
  Open();
  if (entries_open_) return;
  json_.Key(u"entries");
  json_.StartArray();
  entries_open_ = true;
}

void FactPart::AddProblem(const PartProblem& problem) {
  if (problems_.size() < kProblemLimit) problems_.push_back(problem);
}

void FactPart::WriteProblems() {
  json_.Key(u"problems");
  json_.StartArray();
  for (const PartProblem& problem : problems_) {
    const auto write = [&](JsonWriter& out) {
      out.StartObject();
      out.Key(u"kind");
      out.Text(problem.kind);
      if (!problem.table.empty()) {
        out.Key(u"table");
        out.Text(problem.table);
      }
      WriteOptional(out, u"index", problem.index);
      WriteOptional(out, u"offset", problem.offset);
      WriteOptional(out, u"rva", problem.rva);
      WriteOptional(out, u"declared", problem.declared);
      WriteOptional(out, u"read", problem.read);
      WriteOptional(out, u"first", problem.first);
      WriteOptional(out, u"signature", problem.signature);
      out.EndObject();
    };
    if (!area_->Admits(kProblemBound, write)) break;
    write(json_);
  }
  json_.EndArray();
}

void WriteNameOrNull(JsonWriter& json, NameInViewWriter& names, std::u16string_view key,
                     std::u16string_view hex_key, const std::optional<platform::ByteView>& name) {
  if (name) {
    names.Write(json, key, hex_key, *name);
    return;
  }
  json.Key(key);
  json.Null();
}

void WriteUints(JsonWriter& json, std::initializer_list<UintMember> members) {
  for (const UintMember& member : members) {
    json.Key(member.key);
    json.Uint(member.value);
  }
}

void WriteOptional(JsonWriter& json, std::u16string_view key,
                   const std::optional<std::uint64_t>& value) {
  if (!value) return;
  json.Key(key);
  json.Uint(*value);
}

}  // namespace tarvil
