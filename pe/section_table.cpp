// Reading the section table once.
#include "pe/section_table.h"

#include <algorithm>

namespace platform {

SectionTable::SectionTable(ByteView file, std::uint64_t table_offset, std::uint64_t declared_count)
    : declared_count_(declared_count) {
  if (table_offset >= file.Size()) return;
  const std::uint64_t beginning_inside =
      (file.Size() - table_offset + sizeof(IMAGE_SECTION_HEADER) - 1) /
      sizeof(IMAGE_SECTION_HEADER);
  const std::uint64_t count = std::min(declared_count, beginning_inside);
  in_file_.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t index = 0; index < count; ++index) {
    in_file_.push_back(
        file.Read<IMAGE_SECTION_HEADER>(table_offset + index * sizeof(IMAGE_SECTION_HEADER)));
  }
}

}  // namespace platform
