// Rows of published names by value (IMAGE_DEBUG_TYPE_*, WIN_CERT_TYPE_*), and their lookup.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tarvil {

// A value row: the published name of exactly one value of a field.
struct NameRow {
  std::uint32_t value;
  std::string_view name;
};

// The name of `value`, or none for a value the rows do not define.
[[nodiscard]] inline std::optional<std::string_view> FindName(std::uint32_t value,
                                                              std::span<const NameRow> rows) {
  for (const NameRow& row : rows) {
    if (row.value == value) return row.name;
  }
  return std::nullopt;
}

}  // namespace tarvil
