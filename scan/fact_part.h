// FactPart: one part of an image's facts in its object, null when its reader found nothing.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/byte_view.h"
#include "scan/capped_area.h"
#include "scan/json_fields.h"
#include "scan/json_writer.h"

namespace tarvil {

// What a reader could not read, in the terms of the part's "problems": the kind and the table by
// their names, and those of the numbers the reader gives.
struct PartProblem {
  std::u16string_view kind = {};
  std::u16string_view table = {};  // empty when the part has one table
  std::optional<std::uint64_t> index = {};
  std::optional<std::uint64_t> offset = {};
  std::optional<std::uint64_t> rva = {};
  std::optional<std::uint64_t> declared = {};
  std::optional<std::uint64_t> read = {};
  std::optional<std::uint64_t> first = {};
  std::optional<std::uint64_t> signature = {};
};

// A part is opened at the first fact its reader hands over: its key and object, its own members,
// then "entries" up to the area's cap. The problems are kept as they come (every reader gives a
// bounded number of them) and written behind the entries, under the same cap; then
// "truncated": true when an element did not fit. A part no fact opened is null.
class FactPart {
 public:
  // A part `with_entries` has "entries"; one without has its own members and problems alone. The
  // part is the object's list area `area`, with its share of the object's bound.
  FactPart(JsonWriter& json, std::u16string_view key, ObjectBudget& budget, ListArea area,
           bool with_entries = true)
      : json_(json), key_(key), budget_(budget), list_area_(area), with_entries_(with_entries) {}

  // Opens the part's object, once.
  void Open();
  // Opens "entries", once, behind the part's own members.
  void OpenEntries();
  [[nodiscard]] bool IsOpen() const { return area_.has_value(); }

  // Whether an element of at most `bound` bytes that `write` writes fits (see CappedArea).
  template <typename Write>
  bool Admits(std::uint64_t bound, const Write& write) {
    OpenEntries();
    return area_->Admits(bound, write);
  }
  // Writes the element `write` writes when it fits; false, writing nothing, when it does not.
  template <typename Write>
  bool Add(std::uint64_t bound, const Write& write) {
    if (!Admits(bound, write)) return false;
    write(json_);
    return true;
  }
  // Whether a member of the part's own that `write` writes (a key and its value) fits: a long
  // name may not. Once one did not fit, no element fits either.
  template <typename Write>
  bool AdmitsMember(std::uint64_t bound, const Write& write) {
    Open();
    return area_->Admits(bound, [&](JsonWriter& out) {
      out.StartObject();
      write(out);
      out.EndObject();
    });
  }
  // The bytes left for elements: a name longer than this cannot go in.
  [[nodiscard]] std::uint64_t Room() const {
    return area_ ? area_->Room() : budget_.Open(list_area_);
  }

  void AddProblem(const PartProblem& problem);

  // Closes the entries, writes the members that `tail` writes (a few fixed ones that the reader
  // hands over last), the problems and "truncated"; "key": null when nothing opened the part.
  template <typename Tail>
  void Finish(const Tail& tail) {
    if (!area_ && problems_.empty()) {
      json_.Key(key_);
      json_.Null();
      return;
    }
    Open();
    if (with_entries_) {
      OpenEntries();
      json_.EndArray();
    }
    tail();
    WriteProblems();
    area_->WriteTruncated();
    json_.EndObject();
  }
  void Finish() {
    Finish([] {});
  }

  // Problems past this many are not kept: no reader gives nearly so many.
  static constexpr std::size_t kProblemLimit = 8192;

 private:
  void WriteProblems();

  JsonWriter& json_;
  std::u16string_view key_;
  ObjectBudget& budget_;
  ListArea list_area_;
  bool with_entries_;
  std::optional<CappedArea> area_;
  bool entries_open_ = false;
  std::vector<PartProblem> problems_;
};

// `key` with the name's text (and `hex_key` with its bytes where needed), or null for none.
void WriteNameOrNull(JsonWriter& json, NameInViewWriter& names, std::u16string_view key,
                     std::u16string_view hex_key, const std::optional<platform::ByteView>& name);

// Each key with its number, in order.
struct UintMember {
  std::u16string_view key;
  std::uint64_t value;
};
void WriteUints(JsonWriter& json, std::initializer_list<UintMember> members);

// `key`: value, for a member present only with a value.
void WriteOptional(JsonWriter& json, std::u16string_view key,
                   const std::optional<std::uint64_t>& value);

// The most bytes a problem takes.
inline constexpr std::uint64_t kProblemBound = 320;

}  // namespace tarvil
