// ExportNameIndex: the names of each export address table entry, grouped in two passes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/byte_view.h"

namespace tarvil {

// The ordinal table gives each name the address-table index it exports, in any order: the names
// of one entry may lie anywhere in the table. A counting sort over the table (one pass to count,
// one to place) groups them in name-table order with 4 bytes per name and per entry, so that each
// entry's names come without a search. The callers bound both counts.
class ExportNameIndex {
 public:
  // Groups names 0 .. name_count - 1 by the WORD entries of the ordinal table at `ordinal_table`
  // (all of which lie in `file`). A name whose index is function_count or more belongs to no entry
  // of the table read: it is only counted.
  ExportNameIndex(platform::ByteView file, std::uint64_t ordinal_table, std::uint32_t name_count,
                  std::uint32_t function_count);

  // The names of address-table entry `function` (below function_count), in name-table order.
  [[nodiscard]] std::span<const std::uint32_t> NamesOf(std::uint32_t function) const;

  // The names whose index lies past the address table read, and the first of them.
  [[nodiscard]] std::uint32_t PastTableCount() const { return past_table_count_; }
  [[nodiscard]] std::optional<std::uint32_t> FirstPastTable() const { return first_past_table_; }

 private:
  // Calls visit(name, index) for every name, reading the table in pieces.
  template <typename Visit>
  void ForEachOrdinal(Visit visit) const;

  platform::ByteView file_;
  std::uint64_t ordinal_table_;
  std::uint32_t name_count_;
  // ends_[f] is one past the last position of entry f's names in names_.
  std::vector<std::uint32_t> ends_;
  std::vector<std::uint32_t> names_;
  std::uint32_t past_table_count_ = 0;
  std::optional<std::uint32_t> first_past_table_;
};

}  // namespace tarvil
