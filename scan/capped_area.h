// CappedArea: one area of an object, whose JSON stops at its cap as the report's text does.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "scan/json_writer.h"
#include "scan/object_budget.h"

namespace tarvil {

// An element goes into the area only when it fits with the room to close the area kept back;
// the first that does not fit ends the area there, and the area then says "truncated": true.
// Elements are measured only near the cap, so that an area far from it costs one writing.
class CappedArea {
 public:
  // The area begins at what `json` has written so far.
  CappedArea(JsonWriter& json, std::uint64_t cap);
  // An area of an object, with its share of the object's bound, which it gives back the bytes
  // it took when it goes.
  CappedArea(JsonWriter& json, ObjectBudget& budget, ListArea area);
  CappedArea(const CappedArea&) = delete;
  CappedArea& operator=(const CappedArea&) = delete;
  ~CappedArea();

  // Whether the element that `write` (called with a JsonWriter) writes as one whole value fits;
  // `bound` is at least the bytes it takes. False for it and every later element once one did
  // not fit.
  template <typename Write>
  bool Admits(std::uint64_t bound, const Write& write) {
    if (truncated_) return false;
    const std::uint64_t room = Room();
    if (bound < room) return true;
    JsonWriter& measure = Measure();
    const std::uint64_t before = measure.Written();
    write(measure);
    if (measure.Written() - before < room) return true;
    truncated_ = true;
    return false;
  }
  // The bytes left for elements.
  [[nodiscard]] std::uint64_t Room() const;
  [[nodiscard]] bool Truncated() const { return truncated_; }
  // Ends the area where it stands, for a list whose source stopped first (a held walk).
  void Stop() { truncated_ = true; }
  // Writes "truncated": true when an element did not fit.
  void WriteTruncated();

  // Kept back for what follows the last element without being measured: the closing of the
  // area's objects and arrays, its counts, "truncated", and a DLL's table offsets (some 200
  // bytes at most).
  static constexpr std::uint64_t kClosingRoom = 256;

 private:
  // The writer that measures an element, started afresh.
  JsonWriter& Measure();

  JsonWriter& json_;
  ObjectBudget* budget_ = nullptr;
  std::uint64_t start_;
  std::uint64_t cap_;
  bool truncated_ = false;
  DiscardingByteSink measured_;
  std::unique_ptr<JsonWriter> measure_;  // made when first needed
};

// Writes `key`: {"entries": [...], "truncated": true when cut}, the entries being those that
// `walk` (called with the area) writes into `json` while the area admits them.
template <typename Walk>
void WriteEntriesArea(JsonWriter& json, std::u16string_view key, ObjectBudget& budget,
                      ListArea list_area, const Walk& walk) {
  json.Key(key);
  json.StartObject();
  CappedArea area(json, budget, list_area);
  json.Key(u"entries");
  json.StartArray();
  walk(area);
  json.EndArray();
  area.WriteTruncated();
  json.EndObject();
}

}  // namespace tarvil
