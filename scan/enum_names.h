// EnumName: an enum's JSON names, one row per enumerator, checked to cover it in order.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarvil {

// One row of an enum's name table: the enumerator beside its name, so that a reader of the
// table sees which name goes with which value.
template <typename Enum>
struct EnumName {
  Enum value;
  std::u16string_view name;
};

// Whether row i names enumerator i for every enumerator up to Enum::kCount, which closes each
// enum that has a name table: an enumerator added without a name, or rows out of the enum's
// order, fail the static_assert beside the table.
template <typename Enum, std::size_t N>
[[nodiscard]] consteval bool NamesEveryValueInOrder(const EnumName<Enum> (&rows)[N]) {
  if (N != static_cast<std::size_t>(Enum::kCount)) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<std::size_t>(rows[i].value) != i) return false;
  }
  return true;
}

// The name of `value` in a table that NamesEveryValueInOrder: its row is the value's index (none
// for kCount, which no reader hands over).
template <typename Enum, std::size_t N>
[[nodiscard]] constexpr std::u16string_view NameOf(const EnumName<Enum> (&rows)[N], Enum value) {
  const auto index = static_cast<std::size_t>(value);
  return index < N ? rows[index].name : std::u16string_view();
}

}  // namespace tarvil
