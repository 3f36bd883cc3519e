// Both RVA rules as written: the first section in table order that covers the RVA.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "pe/pe_records.h"

namespace tarvil::test {

// VirtualAddress <= rva < VirtualAddress + VirtualSize, the sum taken in 32 bits.
inline std::optional<std::uint64_t> VirtualSizeRule(
    const std::vector<platform::IMAGE_SECTION_HEADER>& sections, std::uint32_t rva) {
  for (const platform::IMAGE_SECTION_HEADER& section : sections) {
    const auto end = static_cast<std::uint32_t>(section.VirtualAddress + section.VirtualSize);
    if (section.VirtualAddress <= rva && rva < end) {
      return std::uint64_t{rva} - section.VirtualAddress + section.PointerToRawData;
    }
  }
  return std::nullopt;
}

// VirtualAddress <= rva < VirtualAddress + max(VirtualSize, SizeOfRawData), summed without
// wrapping.
inline std::optional<std::uint64_t> LoaderRule(
    const std::vector<platform::IMAGE_SECTION_HEADER>& sections, std::uint32_t rva) {
  for (const platform::IMAGE_SECTION_HEADER& section : sections) {
    const std::uint64_t end = std::uint64_t{section.VirtualAddress} +
                              std::max(section.VirtualSize, section.SizeOfRawData);
    if (section.VirtualAddress <= rva && rva < end) {
      return std::uint64_t{rva} - section.VirtualAddress + section.PointerToRawData;
    }
  }
  return std::nullopt;
}

}  // namespace tarvil::test
