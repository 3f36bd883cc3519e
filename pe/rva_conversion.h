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

// The section table as the loader maps it: the entries that lie (at least partly) inside the
// file, in table order. Entries past the end of the file would read as zero and map nothing.
class LoaderSections {
 public:
  LoaderSections(ByteView file, const PeHeaders& headers);

  // The first section with VirtualAddress <= rva < VirtualAddress + max(VirtualSize,
  // SizeOfRawData) gives rva - VirtualAddress + PointerToRawData; none when no section covers it.
  [[nodiscard]] std::optional<std::uint64_t> LoaderRvaToFileOffset(std::uint32_t rva) const;

 private:
  struct Range {
    std::uint64_t virtual_address;
    std::uint64_t end;
    std::uint64_t raw_pointer;
  };
  std::vector<Range> ranges_;
};

// The section table as the import list reads it, turned once into disjoint stretches of RVAs that
// each carry the first section (in table order) covering them, so that a conversion is a binary
// search however many of the 65535 sections overlap.
class VirtualSizeSections {
 public:
  VirtualSizeSections(ByteView file, const PeHeaders& headers);

  // The first section with VirtualAddress <= rva < VirtualAddress + VirtualSize (the sum taken in
  // 32 bits) gives rva - VirtualAddress + PointerToRawData; none when no section covers it.
  [[nodiscard]] std::optional<std::uint64_t> VirtualSizeRvaToFileOffset(std::uint32_t rva) const;

 private:
  // The RVAs [start, next segment's start) and the section that converts them, or kNoSection.
  struct Segment {
    std::uint32_t start;
    std::uint32_t section;
  };
  static constexpr std::uint32_t kNoSection = 0xFFFFFFFFu;

  std::vector<IMAGE_SECTION_HEADER> sections_;
  std::vector<Segment> segments_;
};

}  // namespace platform
