// ExportNameIndex: a counting sort of the names by the address-table index they export.
#include "image/export_name_index.h"

#include <algorithm>
#include <cstddef>
#include <span>

namespace tarvil {

template <typename Visit>
void ExportNameIndex::ForEachOrdinal(Visit visit) const {
  constexpr std::uint32_t kPieceEntries = 2048;
  std::uint8_t piece[2 * kPieceEntries];
  for (std::uint32_t first = 0; first < name_count_;) {
    const std::uint32_t count = std::min(kPieceEntries, name_count_ - first);
    file_.CopyOut(ordinal_table_ + 2 * std::uint64_t{first},
                  std::span(piece, 2 * std::size_t{count}));
    for (std::uint32_t at = 0; at < count; ++at) {
      visit(first + at, static_cast<std::uint32_t>(piece[2 * at] | (piece[2 * at + 1] << 8)));
    }
    first += count;
  }
}

ExportNameIndex::ExportNameIndex(platform::ByteView file, std::uint64_t ordinal_table,
                                 std::uint32_t name_count, std::uint32_t function_count)
    : file_(file),
      ordinal_table_(ordinal_table),
      name_count_(name_count),
      ends_(function_count, 0) {
  std::uint32_t grouped = 0;
  ForEachOrdinal([&](std::uint32_t name, std::uint32_t function) {
    if (function < function_count) {
      ++ends_[function];
      ++grouped;
      return;
    }
    if (!first_past_table_) first_past_table_ = name;
    ++past_table_count_;
  });
  // Each entry's slice starts where the earlier ones' names end; placing a name moves its entry's
  // cursor on, which leaves the cursor at the slice's end.
  std::uint32_t start = 0;
  for (std::uint32_t& end : ends_) {
    const std::uint32_t count = end;
    end = start;
    start += count;
  }
  names_.resize(grouped);
  ForEachOrdinal([&](std::uint32_t name, std::uint32_t function) {
    if (function < function_count) names_[ends_[function]++] = name;
  });
}

std::span<const std::uint32_t> ExportNameIndex::NamesOf(std::uint32_t function) const {
  const std::uint32_t begin = function == 0 ? 0 : ends_[function - 1];
  return std::span<const std::uint32_t>(names_).subspan(begin, ends_[function] - begin);
}

}  // namespace tarvil
