// The overlay of an image: the bytes appended past everything its headers place in the file.
#pragma once

#include <cstdint>
#include <optional>

#include "pe/pe_layout.h"
#include "platform/byte_view.h"

namespace tarvil {

// Where the image's own data ends and what follows it.
struct OverlayFacts {
  // The end of the headers or of the sections' raw data (PointerToRawData + SizeOfRawData),
  // whichever is largest. The headers run through the section table, or to SizeOfHeaders if
  // that lies further. A SizeOfHeaders or section whose raw data runs past the end of the file
  // is left out, so that a claim past the end hides none of the bytes that are there; a file
  // that ends inside the section table has no overlay, and its data ends at the end of the file:
  // never past it.
  std::uint64_t raw_data_end = 0;
  // The end of the certificate table when it lies wholly inside the file behind raw_data_end:
  // it is then the file's last structure, and the overlay begins behind it.
  std::optional<std::uint64_t> certificate_table_end;
  // The bytes from there to the end of the file; none when there are none.
  std::optional<std::uint64_t> offset;
  std::uint64_t size = 0;
};

// Finds the overlay through SizeOfHeaders and data directory entry 4 (whose VirtualAddress is a
// file offset) of `layout`, and the section table.
[[nodiscard]] OverlayFacts FindOverlay(platform::ByteView file, const platform::ImageFrame& frame);

}  // namespace tarvil
