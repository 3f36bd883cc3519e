// ObjectBudget: the bytes one object may take, shared out among its list areas in their order.
#pragma once

#include <cstdint>

#include "scan/scan_limits.h"

namespace tarvil {

// The areas of an object whose length the file decides, in the order the object has them (the
// fact parts' in scan/fact_members.cpp).
// Everything else in an object (the path, the digests, the headers, the hashes, the messages) is
// of a bounded size and is never cut.
enum class ListArea : unsigned {
  kStreams,
  kSections,
  kImports,
  kVersion,
  kResources,
  kExports,
  kDelayImports,
  kTls,
  kDebug,
  kClr,
  kRich,
  kCertificates,
  kSignatures,
};
inline constexpr unsigned kListAreaCount = static_cast<unsigned>(ListArea::kSignatures) + 1;

// The object's bound less what its fixed members may take is the list areas' share. An area opens
// with a cap of what is left of that share but a reserve for each area after it, so that one huge
// list leaves the later areas their reserve at least; what an area leaves unused goes to the
// areas after it. Each area's cap is at most the limits' own cap of an area too.
class ObjectBudget {
 public:
  // `fixed_bound`: at least the bytes of everything of the object outside its list areas.
  ObjectBudget(const ScanLimits& limits, std::uint64_t fixed_bound);
  ObjectBudget(const ObjectBudget&) = delete;
  ObjectBudget& operator=(const ObjectBudget&) = delete;

  // The cap of `area`, which opens now. Each area opens at most once, in the order above.
  [[nodiscard]] std::uint64_t Open(ListArea area) const;
  // What the area that opened last took, once it is closed.
  void Close(std::uint64_t bytes) { used_ += bytes; }

  // The bytes of the list areas so far.
  [[nodiscard]] std::uint64_t AreaBytes() const { return used_; }
  // What each later area is kept: the list areas' share divided by kReserveDivisor.
  [[nodiscard]] std::uint64_t Reserve() const { return reserve_; }

  static constexpr std::uint64_t kReserveDivisor = 64;

 private:
  std::uint64_t share_;
  std::uint64_t reserve_;
  std::uint64_t area_cap_;
  std::uint64_t used_ = 0;
};

// What the members of an object outside its list areas take at most, but for its paths: the
// digests, the entropy and digests of up to RangeEntropy::kMaxRanges sections, the headers, the
// load configuration, the fixed version information, the hashes, the overlay, the messages and
// the keys and closings of every member.
inline constexpr std::uint64_t kFixedMembersBound = 768 * 1024;

// The fixed members' bound for an object whose "path" (and "path_hex") has `shown_path_units`
// units and whose messages may name a path of `path_units`: a unit takes at most 6 bytes of JSON
// text ("\u001b", or three bytes of UTF-8 and their six hexadecimal digits), and the messages
// name the path at most twice.
[[nodiscard]] constexpr std::uint64_t FixedMembersBound(std::uint64_t shown_path_units,
                                                        std::uint64_t path_units) {
  return kFixedMembersBound + 12 * shown_path_units + 12 * path_units;
}

}  // namespace tarvil
