// PartDigests: what the one pass gave of an image's parts (its sections, overlay and resources),
// for the views that write those parts.
#pragma once

#include <optional>
#include <span>

#include "filefacts/range_digests.h"
#include "image/overlay.h"

namespace tarvil {

struct PartDigests {
  // The sections' digests, by their index in the section table (the first entries of it).
  std::span<const RangeDigest> sections;
  // Whether the cap on the bytes digested left some ranges without their digests.
  bool digests_truncated = false;
  // The overlay as found before the pass, and its digests when it has bytes; none when the
  // object is written without a pass (then the view finds the overlay itself).
  std::optional<OverlayFacts> overlay;
  const RangeDigest* overlay_digest = nullptr;
};

}  // namespace tarvil
