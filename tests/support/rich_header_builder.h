// Rich headers written into built images: entries, key, and the malformations a stub can hold.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tests/support/pe_image_builder.h"

namespace tarvil::test {

struct RichEntrySpec {
  std::uint16_t product_id = 0;
  std::uint16_t build = 0;
  std::uint32_t count = 0;
};

struct RichHeaderSpec {
  std::uint32_t start_offset = 0x80;  // where the masked "DanS" goes
  std::vector<RichEntrySpec> entries{};
  std::optional<std::uint32_t> key{};  // none: the checksum of the image and the entries
  bool start_marker = true;            // false: no "DanS" (the word is left zero, unmasked)
  bool end_marker = true;              // false: no "Rich" and no key
  std::uint32_t padding = 0;           // the three words behind "DanS" before masking
};

// The checksum a linker stores as the key, computed here the plain way: the start offset, plus
// every byte before it rotated left by its offset (e_lfanew's four bytes left out), plus each
// entry's comp.id (product id << 16 | build) rotated left by its count.
std::uint32_t RichChecksum(const Bytes& image, std::uint32_t start_offset,
                           const std::vector<RichEntrySpec>& entries);

// Writes the rich header into `image` (already built, its NT headers far enough behind) and
// returns the key it used. The image grows when the header runs past its end.
std::uint32_t WriteRichHeader(Bytes& image, const RichHeaderSpec& spec);

}  // namespace tarvil::test
