// The two ways an RVA becomes a file offset, side by side because the report needs both.
//
// The loader maps a section over max(VirtualSize, SizeOfRawData) bytes, summed without wrapping,
// as Windows maps an image: the image-help, resource and version calls, which read what a loaded
// image shows, go that way. The import list is the program's own walk over the raw file, which
// trusts VirtualSize alone and sums in 32 bits, so that a range wrapping past 4 GiB covers
// nothing: its report keeps that rule. The two differ for a section whose raw data outruns its
// VirtualSize, and each report has always followed its own; neither is to be made the other.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pe/pe_layout.h"
#include "pe/pe_records.h"
#include "platform/byte_view.h"

namespace platform {

// The stretches of RVAs that ranges given in section-table order cover, turned once into
// disjoint segments that each carry the first range (in table order) covering them, so that a
// lookup is a binary search however many of the 65535 sections overlap.
class FirstCoveringRange {
 public:
  struct Range {
    std::uint64_t start;
    std::uint64_t end;  // past the last RVA; a range with end <= start covers nothing
  };
  explicit FirstCoveringRange(const std::vector<Range>& ranges);

  // The index (in `ranges`) of the first range with start <= rva < end, or none.
  [[nodiscard]] std::optional<std::uint32_t> Find(std::uint64_t rva) const;

 private:
  // The RVAs [start, next segment's start) and the range that covers them first, or kNoRange.
  struct Segment {
    std::uint64_t start;
    std::uint32_t range;
  };
  static constexpr std::uint32_t kNoRange = 0xFFFFFFFFu;

  std::vector<Segment> segments_;
};

// Where a section's RVAs begin and where its raw data lies: all that a conversion needs of it.
struct SectionPlacement {
  std::uint32_t virtual_address;
  std::uint32_t raw_pointer;
  std::uint32_t raw_size;
};

// The file's bytes that a loaded image shows from an RVA on: `length` bytes at `offset`, the
// rest of the stretch the RVA lies in (a section's raw data, or the headers) and zeros after it.
struct LoadedBytes {
  std::uint64_t offset;
  std::uint64_t length;
};

// The section table as the loader maps it: the entries that lie (at least partly) inside the
// file, in table order. Entries past the end of the file would read as zero and map nothing.
class LoaderSections {
 public:
  // The conversion over the frame's table, with no read of the table of its own.
  LoaderSections(ByteView file, const ImageFrame& frame);
  // The same for a caller that holds no frame: the table is read for it.
  LoaderSections(ByteView file, const PeHeaders& headers);

  // The first section with VirtualAddress <= rva < VirtualAddress + max(VirtualSize,
  // SizeOfRawData) gives rva - VirtualAddress + PointerToRawData; none when no section covers it.
  [[nodiscard]] std::optional<std::uint64_t> LoaderRvaToFileOffset(std::uint32_t rva) const;

  // What a loaded image shows at `rva`: a section's bytes by the rule above, else the headers,
  // which the loader maps at RVA 0 over their SizeOfHeaders bytes (file offset = RVA); none past
  // both. The scan's directory readers read so (a name at RVA 0 reads "MZ", as in memory); the
  // report's calls keep the sections alone, as their reports always have.
  [[nodiscard]] std::optional<std::uint64_t> LoadedImageRvaToFileOffset(std::uint32_t rva) const;

  // Where the loader's own mapping of the file puts `rva`, with how many of the file's bytes the
  // loaded image shows from there (zeros after them). It differs from the placement above where
  // the scan's directory readers have not been brought to it yet: an image whose SectionAlignment
  // is below a page is mapped flat (RVA = file offset, up to SizeOfImage rounded up to a page), a
  // section's raw data begins at PointerToRawData rounded down to 512, and a section's RVAs past
  // its SizeOfRawData read as zeros in memory (length 0 there), whatever the file holds behind its
  // raw data; the headers' stretch ends at SizeOfHeaders. The loader's import list reads so, its
  // names and tables ending where the zeros begin.
  [[nodiscard]] std::optional<LoadedBytes> LoadedImageBytesAt(std::uint32_t rva) const;

 private:
  // Declared before covering_: the one pass over the table fills both.
  std::vector<SectionPlacement> placements_;
  FirstCoveringRange covering_;
  std::uint32_t size_of_headers_ = 0;
  std::uint32_t section_alignment_ = 0;
  std::uint32_t size_of_image_ = 0;
};

// The section table as the import list reads it, searched the same way.
class VirtualSizeSections {
 public:
  // Reads the table as SectionTable does: the import list reads its headers itself.
  VirtualSizeSections(ByteView file, const PeHeaders& headers);

  // The first section with VirtualAddress <= rva < VirtualAddress + VirtualSize (the sum taken in
  // 32 bits) gives rva - VirtualAddress + PointerToRawData; none when no section covers it.
  [[nodiscard]] std::optional<std::uint64_t> VirtualSizeRvaToFileOffset(std::uint32_t rva) const;

 private:
  std::vector<SectionPlacement> placements_;  // before covering_, as above
  FirstCoveringRange covering_;
};

}  // namespace platform
