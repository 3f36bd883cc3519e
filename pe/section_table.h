// SectionTable: the section table of an image, read once and held for every reader of it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pe/pe_records.h"
#include "platform/byte_view.h"

namespace platform {

// The entries NumberOfSections counts at the table's offset. Those that begin inside the file
// (at most 65,535 of 40 bytes) are copied out at once; every later one reads as zeros, as a
// padded mapping would show it, and is not held.
class SectionTable {
 public:
  SectionTable() = default;
  SectionTable(ByteView file, std::uint64_t table_offset, std::uint64_t declared_count);

  // NumberOfSections, as the file header gives it.
  [[nodiscard]] std::uint64_t DeclaredCount() const { return declared_count_; }
  // The entries that begin inside the file, in table order; any bytes past its end read as zero.
  [[nodiscard]] std::span<const IMAGE_SECTION_HEADER> InFile() const { return in_file_; }
  // Entry `index` (below DeclaredCount) as the file shows it: zeros past the end of the file.
  [[nodiscard]] IMAGE_SECTION_HEADER Entry(std::uint64_t index) const {
    return index < in_file_.size() ? in_file_[static_cast<std::size_t>(index)]
                                   : IMAGE_SECTION_HEADER{};
  }

 private:
  std::vector<IMAGE_SECTION_HEADER> in_file_;
  std::uint64_t declared_count_ = 0;
};

}  // namespace platform
