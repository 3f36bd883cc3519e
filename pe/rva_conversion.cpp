// The loader's RVA rule and the import list's, each searched over the segments of its ranges.
#include "pe/rva_conversion.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <queue>
#include <span>
#include <utility>

namespace platform {
namespace {

// Takes the entries of the table that begin inside the file into the placements and the ranges
// that `range` gives each section, each taken at its size at once (a small image's conversions
// are built for every file). Every later entry reads as zero and covers nothing.
template <typename RangeOf>
std::vector<FirstCoveringRange::Range> TakeSections(const SectionTable& table,
                                                    std::vector<SectionPlacement>& placements,
                                                    RangeOf range) {
  const std::span<const IMAGE_SECTION_HEADER> sections = table.InFile();
  placements.reserve(sections.size());
  std::vector<FirstCoveringRange::Range> ranges;
  ranges.reserve(sections.size());
  for (const IMAGE_SECTION_HEADER& section : sections) {
    placements.push_back({section.VirtualAddress, section.PointerToRawData, section.SizeOfRawData});
    ranges.push_back(range(section));
  }
  return ranges;
}

// The loader maps a section over max(VirtualSize, SizeOfRawData) bytes, summed without wrapping.
FirstCoveringRange::Range LoaderRange(const IMAGE_SECTION_HEADER& section) {
  const std::uint64_t extent = std::max(section.VirtualSize, section.SizeOfRawData);
  return {section.VirtualAddress, std::uint64_t{section.VirtualAddress} + extent};
}

// The import list's end is summed in 32 bits: a range that wraps past 4 GiB ends below its start
// and covers nothing, as does an empty one.
FirstCoveringRange::Range VirtualSizeRange(const IMAGE_SECTION_HEADER& section) {
  return {section.VirtualAddress,
          static_cast<std::uint32_t>(section.VirtualAddress + section.VirtualSize)};
}

static_assert(offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfHeaders) ==
              offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfHeaders));
static_assert(offsetof(IMAGE_OPTIONAL_HEADER32, SectionAlignment) ==
              offsetof(IMAGE_OPTIONAL_HEADER64, SectionAlignment));
static_assert(offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfImage) ==
              offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfImage));

// Below a page of SectionAlignment the loader maps the file as it lies, sections and all.
constexpr std::uint32_t kPageSize = 0x1000;
// The loader reads a section's raw data from a 512-byte boundary.
constexpr std::uint32_t kRawDataAlignment = 0x200;

std::uint64_t OffsetIn(const SectionPlacement& section, std::uint32_t rva) {
  return std::uint64_t{rva} - section.virtual_address + section.raw_pointer;
}

}  // namespace

FirstCoveringRange::FirstCoveringRange(const std::vector<Range>& ranges) {
  // Ranges may overlap: a sweep over their boundaries keeps, for each stretch, the first range in
  // table order that is open there.
  struct Boundary {
    std::uint64_t position;
    bool opens;
    std::uint32_t range;
  };
  std::vector<Boundary> boundaries;
  boundaries.reserve(2 * ranges.size());
  for (std::size_t index = 0; index < ranges.size(); ++index) {
    const Range& range = ranges[index];
    if (range.end <= range.start) continue;
    boundaries.push_back({range.start, true, static_cast<std::uint32_t>(index)});
    boundaries.push_back({range.end, false, static_cast<std::uint32_t>(index)});
  }
  std::sort(boundaries.begin(), boundaries.end(),
            [](const Boundary& a, const Boundary& b) { return a.position < b.position; });
  // Room for the ranges of an ordinary table at once; a hostile one grows as it must.
  constexpr std::size_t kOrdinarySections = 64;
  std::vector<std::uint32_t> open_storage;
  open_storage.reserve(std::min(ranges.size(), kOrdinarySections));
  std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, std::greater<>> open(
      std::greater<>(), std::move(open_storage));
  std::vector<bool> closed(ranges.size(), false);
  segments_.reserve(std::min(boundaries.size(), 2 * kOrdinarySections));
  for (std::size_t at = 0; at < boundaries.size();) {
    const std::uint64_t position = boundaries[at].position;
    for (; at < boundaries.size() && boundaries[at].position == position; ++at) {
      if (boundaries[at].opens) {
        open.push(boundaries[at].range);
      } else {
        closed[boundaries[at].range] = true;
      }
    }
    while (!open.empty() && closed[open.top()]) open.pop();
    const std::uint32_t first = open.empty() ? kNoRange : open.top();
    if (segments_.empty() || segments_.back().range != first) {
      segments_.push_back({position, first});
    }
  }
}

std::optional<std::uint32_t> FirstCoveringRange::Find(std::uint64_t rva) const {
  const auto after = std::upper_bound(
      segments_.begin(), segments_.end(), rva,
      [](std::uint64_t value, const Segment& segment) { return value < segment.start; });
  if (after == segments_.begin()) return std::nullopt;
  const Segment& segment = *std::prev(after);
  if (segment.range == kNoRange) return std::nullopt;
  return segment.range;
}

LoaderSections::LoaderSections(ByteView file, const ImageFrame& frame)
    : covering_(TakeSections(frame.sections, placements_, LoaderRange)) {
  // SizeOfHeaders lies at the same offset in both layouts.
  const std::uint64_t optional_header = frame.headers.optional_header_offset;
  size_of_headers_ = file.U32(optional_header + offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfHeaders));
  section_alignment_ =
      file.U32(optional_header + offsetof(IMAGE_OPTIONAL_HEADER32, SectionAlignment));
  size_of_image_ = file.U32(optional_header + offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfImage));
}

LoaderSections::LoaderSections(ByteView file, const PeHeaders& headers)
    : LoaderSections(file, ReadImageFrame(file, headers)) {}

std::optional<std::uint64_t> LoaderSections::LoaderRvaToFileOffset(std::uint32_t rva) const {
  const std::optional<std::uint32_t> section = covering_.Find(rva);
  if (!section) return std::nullopt;
  return OffsetIn(placements_[*section], rva);
}

std::optional<std::uint64_t> LoaderSections::LoadedImageRvaToFileOffset(std::uint32_t rva) const {
  if (const std::optional<std::uint64_t> offset = LoaderRvaToFileOffset(rva)) return offset;
  if (rva < size_of_headers_) return rva;
  return std::nullopt;
}

std::optional<LoadedBytes> LoaderSections::LoadedImageBytesAt(std::uint32_t rva) const {
  if (section_alignment_ < kPageSize) {
    // The mapping is made of whole pages: SizeOfImage is rounded up to one.
    const std::uint64_t mapped =
        (std::uint64_t{size_of_image_} + kPageSize - 1) & ~std::uint64_t{kPageSize - 1};
    if (rva >= mapped) return std::nullopt;
    return LoadedBytes{rva, mapped - rva};
  }
  if (const std::optional<std::uint32_t> section = covering_.Find(rva)) {
    const SectionPlacement& placement = placements_[*section];
    const std::uint32_t into = rva - placement.virtual_address;
    const std::uint64_t raw_start = placement.raw_pointer & ~(kRawDataAlignment - 1);
    return LoadedBytes{raw_start + into, into < placement.raw_size ? placement.raw_size - into : 0};
  }
  if (rva < size_of_headers_) return LoadedBytes{rva, size_of_headers_ - rva};
  return std::nullopt;
}

VirtualSizeSections::VirtualSizeSections(ByteView file, const PeHeaders& headers)
    : covering_(TakeSections(
          SectionTable(file, headers.section_table_offset, headers.file_header.NumberOfSections),
          placements_, VirtualSizeRange)) {}

std::optional<std::uint64_t> VirtualSizeSections::VirtualSizeRvaToFileOffset(
    std::uint32_t rva) const {
  const std::optional<std::uint32_t> section = covering_.Find(rva);
  if (!section) return std::nullopt;
  return OffsetIn(placements_[*section], rva);
}

}  // namespace platform
