// ObjectBudget: each list area's cap from what the areas before it took.
#include "scan/object_budget.h"

#include <algorithm>

namespace tarvil {

ObjectBudget::ObjectBudget(const ScanLimits& limits, std::uint64_t fixed_bound)
    : share_(limits.max_object_size > fixed_bound ? limits.max_object_size - fixed_bound : 0),
      reserve_(share_ / kReserveDivisor),
      area_cap_(limits.area_cap) {}

std::uint64_t ObjectBudget::Open(ListArea area) const {
  const std::uint64_t later = kListAreaCount - 1 - static_cast<unsigned>(area);
  const std::uint64_t kept = used_ + later * reserve_;
  const std::uint64_t left = kept < share_ ? share_ - kept : 0;
  return std::min(left, area_cap_);
}

}  // namespace tarvil
