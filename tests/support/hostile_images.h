// HostileImages: small files that ask for the largest reports and the most work the format allows.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/pe_image_builder.h"

namespace tarvil::test {

// The parts a hostile image is made of; each may be left out.
struct HostileParts {
  // NumberOfSections 65535, with the section table running far past the end of the file.
  bool all_sections = true;
  // `descriptors` import descriptors sharing one lookup table of `functions` entries that all
  // name one function of `name_length` copies of `name_unit` (a character that HTML escaping
  // turns into five), so that the import text reaches its cap.
  std::uint32_t descriptors = 0;
  std::uint32_t functions = 0;
  std::uint32_t name_length = 0;
  char name_unit = '&';
  std::string name_prefix;  // the name's first bytes, before the copies of `name_unit`
  // Resources: `shared_levels` types sharing one name directory sharing one language directory
  // (shared_levels^3 lines), or a root of overlapping long names (OverlappingNamesResources).
  std::uint16_t shared_levels = 0;
  std::uint16_t overlapping_names = 0;
  std::uint16_t overlapping_name_units = 0;
  // Or `shared_name_entries` names under one type, all stored as the one `shared_name`
  // (SharedNameResources).
  std::uint16_t shared_name_entries = 0;
  std::u16string shared_name;
};

// A PE32+ image made of `parts`: its headers, an import section at RVA 0x1000 and a resource
// section at RVA 0x40000.
Bytes HostileImage(const HostileParts& parts);

// An image whose one imported function is named by `name` (read as 8-bit text, any length).
Bytes ImageWithImportName(const std::string& name);

// An image whose `descriptors` import descriptors share one lookup table of `entries` entries
// imported by ordinal: a count line each, and a table walk that only the run memory keeps linear.
Bytes SharedOrdinalTablesImage(std::uint32_t descriptors, std::uint32_t entries);

// An image whose `descriptors` import descriptors all name one DLL and share one lookup table of
// `entries` entries that all name one function `name`: a DLL line per descriptor and a function
// line per entry and descriptor, from a table of 8 bytes per entry.
Bytes SharedImportTablesImage(std::uint32_t descriptors, std::uint32_t entries,
                              const std::string& name);

// An image of one import descriptor whose DLL name is `dll_name`, unterminated: the last bytes of
// the file.
Bytes ImageWithDllName(const std::string& dll_name);

// An image whose import list only the loader's rule reads: `sections` sections map one block of
// `descriptors` descriptors at successive RVAs, so that stepping through them shows the file's
// descriptors again and again; each has OriginalFirstThunk 0 and a FirstThunk at the block's
// start, so that its entries are the descriptors' own bytes, every one a hint/name RVA, up to
// the end of the first section's raw data.
Bytes LoaderDescriptorLoopImage(std::uint32_t sections, std::uint32_t descriptors);

// An image of `count` section headers, all in the file, each named by the 8 bytes of `name` and
// with every characteristic flag set.
Bytes ImageWithSectionHeaders(std::uint16_t count, const std::string& name);

// An image of `size` bytes (at least 64 KiB) whose `count` section headers each claim the raw
// data from an offset of their own (16 bytes apart, from 0x400) to the end of the file: distinct
// ranges that overlap, asking for far more bytes to digest than the file has.
Bytes ImageWithOverlappingSections(std::uint16_t count, std::uint32_t size);

// An image whose load configuration lies behind `padding` bytes of its section, at the end of
// the file, and claims 4 GiB in its Size and in its data directory entry.
Bytes ImageWithDistantLoadConfig(std::uint32_t padding);

}  // namespace tarvil::test
