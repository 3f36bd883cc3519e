// The loader's RVA rule, walked per conversion, and the import list's, searched over segments.
#include "pe/rva_conversion.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <queue>

namespace platform {
namespace {

// The entries of the section table that lie (at least partly) inside the file: every later one
// reads as zero and covers nothing, so the table is clipped there.
template <typename Visit>
void ForEachSectionInFile(ByteView file, const PeHeaders& headers, Visit visit) {
  const std::uint64_t count = headers.file_header.NumberOfSections;
  for (std::uint64_t index = 0; index < count; ++index) {
    const std::uint64_t entry = headers.section_table_offset + index * sizeof(IMAGE_SECTION_HEADER);
    if (entry >= file.Size()) break;
    visit(file.Read<IMAGE_SECTION_HEADER>(entry));
  }
}

}  // namespace

LoaderSections::LoaderSections(ByteView file, const PeHeaders& headers) {
  ForEachSectionInFile(file, headers, [this](const IMAGE_SECTION_HEADER& section) {
    const std::uint64_t extent = std::max(section.VirtualSize, section.SizeOfRawData);
    if (extent == 0) return;
    ranges_.push_back({section.VirtualAddress, std::uint64_t{section.VirtualAddress} + extent,
                       section.PointerToRawData});
  });
}

std::optional<std::uint64_t> LoaderSections::LoaderRvaToFileOffset(std::uint32_t rva) const {
  for (const Range& range : ranges_) {
    if (range.virtual_address <= rva && rva < range.end) {
      return rva - range.virtual_address + range.raw_pointer;
    }
  }
  return std::nullopt;
}

VirtualSizeSections::VirtualSizeSections(ByteView file, const PeHeaders& headers) {
  ForEachSectionInFile(
      file, headers, [this](const IMAGE_SECTION_HEADER& section) { sections_.push_back(section); });

  // Sections may overlap: a sweep over their boundaries keeps, for each stretch, the first
  // section in table order that is open there.
  struct Boundary {
    std::uint32_t position;
    bool opens;
    std::uint32_t section;
  };
  std::vector<Boundary> boundaries;
  for (std::size_t index = 0; index < sections_.size(); ++index) {
    const IMAGE_SECTION_HEADER& section = sections_[index];
    // The end is summed in 32 bits: a range that wraps past 4 GiB ends below its start and
    // covers nothing, as does an empty one.
    const auto end = static_cast<std::uint32_t>(section.VirtualAddress + section.VirtualSize);
    if (end <= section.VirtualAddress) continue;
    boundaries.push_back({section.VirtualAddress, true, static_cast<std::uint32_t>(index)});
    boundaries.push_back({end, false, static_cast<std::uint32_t>(index)});
  }
  std::sort(boundaries.begin(), boundaries.end(),
            [](const Boundary& a, const Boundary& b) { return a.position < b.position; });
  std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, std::greater<>> open;
  std::vector<bool> closed(sections_.size(), false);
  for (std::size_t at = 0; at < boundaries.size();) {
    const std::uint32_t position = boundaries[at].position;
    for (; at < boundaries.size() && boundaries[at].position == position; ++at) {
      if (boundaries[at].opens) {
        open.push(boundaries[at].section);
      } else {
        closed[boundaries[at].section] = true;
      }
    }
    while (!open.empty() && closed[open.top()]) open.pop();
    const std::uint32_t first = open.empty() ? kNoSection : open.top();
    if (segments_.empty() || segments_.back().section != first) {
      segments_.push_back({position, first});
    }
  }
}

std::optional<std::uint64_t> VirtualSizeSections::VirtualSizeRvaToFileOffset(
    std::uint32_t rva) const {
  const auto after = std::upper_bound(
      segments_.begin(), segments_.end(), rva,
      [](std::uint32_t value, const Segment& segment) { return value < segment.start; });
  if (after == segments_.begin()) return std::nullopt;
  const Segment& segment = *std::prev(after);
  if (segment.section == kNoSection) return std::nullopt;
  const IMAGE_SECTION_HEADER& section = sections_[segment.section];
  return std::uint64_t{rva} - section.VirtualAddress + section.PointerToRawData;
}

}  // namespace platform
