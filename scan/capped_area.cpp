// CappedArea: the room left, and the measuring of an element near the cap.
#include "scan/capped_area.h"

namespace tarvil {

CappedArea::CappedArea(JsonWriter& json, std::uint64_t cap)
    : json_(json), start_(json.Written()), cap_(cap) {}

CappedArea::CappedArea(JsonWriter& json, ObjectBudget& budget, ListArea area)
    : json_(json), budget_(&budget), start_(json.Written()), cap_(budget.Open(area)) {}

CappedArea::~CappedArea() {
  if (budget_ != nullptr) budget_->Close(json_.Written() - start_);
}

std::uint64_t CappedArea::Room() const {
  const std::uint64_t used = json_.Written() - start_ + kClosingRoom;
  return used >= cap_ ? 0 : cap_ - used;
}

JsonWriter& CappedArea::Measure() {
  if (!measure_) measure_ = std::make_unique<JsonWriter>(measured_);
  measure_->Restart();
  return *measure_;
}

void CappedArea::WriteTruncated() {
  if (!truncated_) return;
  json_.Key(u"truncated");
  json_.Bool(true);
}

}  // namespace tarvil
