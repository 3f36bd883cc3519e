// PartDigests: what the one pass gave of an image's parts (its sections, overlay and resources),
// for the views that write those parts.
#pragma once

#include <optional>
#include <span>

#include "filefacts/range_digests.h"
#include "image/overlay.h"
#include "pe/resource_loader.h"

namespace tarvil {

class HeldResources;
class ImageSignatures;

struct PartDigests {
  // The certificate table's walk and its signatures, read before the pass, compared with its
  // Authenticode digests; none: the writer reads them (with no digests to compare them with).
  const ImageSignatures* signatures = nullptr;
  // The sections' digests, by their index in the section table (the first entries of it).
  std::span<const RangeDigest> sections;
  // Whether the cap on the bytes digested left some ranges without their digests.
  bool digests_truncated = false;
  // The overlay as found before the pass, and its digests when it has bytes; none when the
  // object is written without a pass (then the view finds the overlay itself).
  std::optional<OverlayFacts> overlay;
  const RangeDigest* overlay_digest = nullptr;
  // The module the resources were read from before the pass (none when the loader took no
  // bytes), and their walk as held; a null module: the object is written without a pass.
  const std::optional<platform::DataFileModule>* module = nullptr;
  const HeldResources* resources = nullptr;
  // The digests of the resources' data, by their range in the held walk.
  std::span<const RangeDigest> resource_digests;
};

}  // namespace tarvil
