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

// What the loader's own mapping shows at `rva`: the first section covering it by LoaderRule,
// its raw data read from PointerToRawData rounded down to 512, with the raw data's remaining
// bytes (none past SizeOfRawData); else the headers below SizeOfHeaders. Below a page of
// SectionAlignment the file is mapped flat, up to SizeOfImage rounded up to a page.
struct LoadedBytesModel {
  std::uint64_t offset;
  std::uint64_t length;
  bool operator==(const LoadedBytesModel&) const = default;
};
inline std::optional<LoadedBytesModel> LoadedBytesRule(
    const std::vector<platform::IMAGE_SECTION_HEADER>& sections, std::uint32_t rva,
    std::uint32_t size_of_headers, std::uint32_t section_alignment, std::uint32_t size_of_image) {
  if (section_alignment < 0x1000) {
    const std::uint64_t mapped = (std::uint64_t{size_of_image} + 0xFFF) / 0x1000 * 0x1000;
    if (rva >= mapped) return std::nullopt;
    return LoadedBytesModel{rva, mapped - rva};
  }
  for (const platform::IMAGE_SECTION_HEADER& section : sections) {
    const std::uint64_t end = std::uint64_t{section.VirtualAddress} +
                              std::max(section.VirtualSize, section.SizeOfRawData);
    if (section.VirtualAddress <= rva && rva < end) {
      const std::uint64_t into = rva - section.VirtualAddress;
      return LoadedBytesModel{section.PointerToRawData / 0x200 * 0x200 + into,
                              into < section.SizeOfRawData ? section.SizeOfRawData - into : 0};
    }
  }
  if (rva < size_of_headers) return LoadedBytesModel{rva, size_of_headers - rva};
  return std::nullopt;
}

}  // namespace tarvil::test
