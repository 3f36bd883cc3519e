// HostileImages: import sections and resource trees laid out by hand, where sharing is the point.
#include "tests/support/hostile_images.h"

#include <algorithm>

#include "tests/support/load_config_builder.h"
#include "tests/support/resource_builder.h"

namespace tarvil::test {
namespace {

constexpr std::uint32_t kImportRva = 0x1000;
constexpr std::uint32_t kImportRaw = 0x400;
constexpr std::uint32_t kResourceRva = 0x40000;
constexpr std::uint64_t kOrdinalFlag64 = 0x8000000000000000ull;

void Store64(Bytes& bytes, std::size_t offset, std::uint64_t value) {
  Store32(bytes, offset, static_cast<std::uint32_t>(value));
  Store32(bytes, offset + 4, static_cast<std::uint32_t>(value >> 32));
}

// `descriptors` descriptors whose lookup and address tables are the same `entries` entries,
// each either a hint/name RVA (for `name`) or an ordinal; then the zero descriptor and entry.
Bytes SharedImportSection(std::uint32_t descriptors, std::uint32_t entries, const std::string& name,
                          bool by_ordinal) {
  Bytes section;
  const std::uint32_t table = 20 * (descriptors + 1);
  const std::uint32_t dll_name = table + 8 * (entries + 1);
  const std::uint32_t hint_name = dll_name + 16;
  for (std::uint32_t i = 0; i < descriptors; ++i) {
    Store32(section, 20 * i, kImportRva + table);          // OriginalFirstThunk
    Store32(section, 20 * i + 12, kImportRva + dll_name);  // Name
    Store32(section, 20 * i + 16, kImportRva + table);     // FirstThunk
  }
  Store32(section, 20 * descriptors + 16, 0);
  for (std::uint32_t i = 0; i < entries; ++i) {
    Store64(section, table + 8 * i, by_ordinal ? kOrdinalFlag64 | (i + 1) : kImportRva + hint_name);
  }
  Store64(section, table + 8 * entries, 0);
  const std::string dll = "shared.dll";
  for (std::size_t i = 0; i < dll.size(); ++i) {
    section.resize(std::max<std::size_t>(section.size(), dll_name + i + 1));
    section[dll_name + i] = static_cast<std::uint8_t>(dll[i]);
  }
  section.resize(hint_name + 2, 0);  // the hint
  section.insert(section.end(), name.begin(), name.end());
  section.push_back(0);
  return section;
}

PeImageBuilder WithImports(PeImageBuilder image, const Bytes& imports) {
  SectionSpec section;
  section.name = ".idata";
  section.virtual_address = kImportRva;
  section.raw_pointer = kImportRaw;
  section.characteristics = 0xC0000040;
  section.data = imports;
  return image.AddTable(1, section, 20);
}

}  // namespace

Bytes HostileImage(const HostileParts& parts) {
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  std::uint32_t next_raw = kImportRaw;
  std::uint32_t resource_rva = kResourceRva;
  if (parts.descriptors > 0) {
    std::string name = parts.name_prefix;
    name.resize(std::max<std::size_t>(name.size(), parts.name_length), parts.name_unit);
    const Bytes imports = SharedImportSection(parts.descriptors, parts.functions, name, false);
    image = WithImports(image, imports);
    const auto import_size = static_cast<std::uint32_t>(imports.size());
    next_raw += (import_size + 0x1FF) / 0x200 * 0x200;
    // Behind a large import section, which would otherwise hold the resource RVA.
    resource_rva = std::max(resource_rva, (kImportRva + import_size + 0xFFF) / 0x1000 * 0x1000);
  }
  Bytes resources;
  if (parts.overlapping_names > 0) {
    resources = OverlappingNamesResources(parts.overlapping_names, parts.overlapping_name_units);
  } else if (parts.shared_levels > 0) {
    resources = SharedSubdirectoryResources(parts.shared_levels);
  } else if (parts.shared_name_entries > 0) {
    resources = SharedNameResources(parts.shared_name_entries, parts.shared_name);
  }
  if (!resources.empty()) {
    // The builders lay their trees out for the standard resource RVA; only the data entries'
    // RVAs depend on it, and these trees never read their data.
    SectionSpec rsrc;
    rsrc.name = ".rsrc";
    rsrc.virtual_address = resource_rva;
    rsrc.raw_pointer = next_raw;
    rsrc.characteristics = 0x40000040;
    rsrc.data = resources;
    image.AddTable(2, rsrc);
  }
  if (parts.all_sections) image.NumberOfSections(0xFFFF);
  return image.Build();
}

Bytes ImageWithImportName(const std::string& name) {
  return WithImports(PeImageBuilder::Pe32Plus(), SharedImportSection(1, 1, name, false)).Build();
}

Bytes SharedOrdinalTablesImage(std::uint32_t descriptors, std::uint32_t entries) {
  return WithImports(PeImageBuilder::Pe32Plus(),
                     SharedImportSection(descriptors, entries, "unused", true))
      .Build();
}

Bytes SharedImportTablesImage(std::uint32_t descriptors, std::uint32_t entries,
                              const std::string& name) {
  return WithImports(PeImageBuilder::Pe32Plus(),
                     SharedImportSection(descriptors, entries, name, false))
      .Build();
}

Bytes ImageWithDllName(const std::string& dll_name) {
  // The descriptor and its terminator, a table of one entry and its terminator, the hint/name
  // entry of "f", then the DLL name to the end.
  Bytes section;
  constexpr std::uint32_t kTable = 40;
  constexpr std::uint32_t kHintName = kTable + 16;
  constexpr std::uint32_t kDllName = kHintName + 4;
  Store32(section, 0, kImportRva + kTable);     // OriginalFirstThunk
  Store32(section, 12, kImportRva + kDllName);  // Name
  Store32(section, 16, kImportRva + kTable);    // FirstThunk
  Store32(section, 20 + 16, 0);                 // the zero descriptor
  Store64(section, kTable, kImportRva + kHintName);
  Store64(section, kTable + 8, 0);
  Store16(section, kHintName, 0);
  section.push_back('f');
  section.push_back(0);
  section.insert(section.end(), dll_name.begin(), dll_name.end());
  SectionSpec spec;
  spec.name = ".idata";
  spec.virtual_address = kImportRva;
  spec.raw_pointer = kImportRaw;
  spec.raw_size = static_cast<std::uint32_t>(section.size());
  spec.characteristics = 0xC0000040;
  spec.data = section;
  return PeImageBuilder::Pe32Plus().AddTable(1, spec, 20).Build();
}

Bytes LoaderDescriptorLoopImage(std::uint32_t sections, std::uint32_t descriptors) {
  constexpr std::uint32_t kBlockRva = 0x1000;
  constexpr std::uint32_t kNameRva = 0x70000000;  // far from the block's repetitions
  const std::uint32_t block = 20 * descriptors;
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  const auto table_end =
      static_cast<std::uint32_t>(image.SectionTableOffset() + 40 * (std::uint64_t{sections} + 1));
  const std::uint32_t raw = (table_end + 0x1FF) / 0x200 * 0x200;
  const std::uint32_t name_raw = raw + (block + 0x1FF) / 0x200 * 0x200;
  Bytes descriptor_block;
  for (std::uint32_t i = 0; i < descriptors; ++i) {
    Store32(descriptor_block, 20 * i, 0);               // OriginalFirstThunk
    Store32(descriptor_block, 20 * i + 4, 0x11111111);  // TimeDateStamp
    Store32(descriptor_block, 20 * i + 12, kNameRva);   // Name
    Store32(descriptor_block, 20 * i + 16, kBlockRva);  // FirstThunk: the block itself
  }
  for (std::uint32_t k = 0; k < sections; ++k) {
    // Every section maps the same raw data; the block's bytes are patched in behind them all.
    image.AddSection({".loop", kBlockRva + k * block, block, raw, block, 0xC0000040, {}});
  }
  image.AddSection(
      {".name", kNameRva, 0x200, name_raw, 0x200, 0x40000040, Bytes{'a', '.', 'd', 'l', 'l', 0}});
  image.DataDirectory(1, kBlockRva, block);
  image.Patch(raw, descriptor_block);
  return image.Build();
}

Bytes ImageWithSectionHeaders(std::uint16_t count, const std::string& name) {
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  image.NumberOfSections(count);
  Bytes table;
  for (std::uint32_t i = 0; i < count; ++i) {
    for (std::size_t at = 0; at < 8; ++at) {
      table.push_back(at < name.size() ? static_cast<std::uint8_t>(name[at]) : 0);
    }
    for (const std::uint32_t field : {0x1000u, 0x1000u * (i + 1), 0x200u, 0x400u, 0u, 0u}) {
      Put32(table, field);  // VirtualSize, VirtualAddress, raw size and pointer, relocations...
    }
    Put32(table, 0);            // NumberOfRelocations, NumberOfLinenumbers
    Put32(table, 0xFFFFFFFFu);  // Characteristics
  }
  return image.Patch(image.SectionTableOffset(), table).Build();
}

Bytes ImageWithOverlappingSections(std::uint16_t count, std::uint32_t size) {
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  image.NumberOfSections(count);
  Bytes table;
  for (std::uint32_t i = 0; i < count; ++i) {
    for (std::size_t at = 0; at < 8; ++at) table.push_back(at == 0 ? '.' : 0);
    const std::uint32_t raw_pointer = 0x400u + 16u * i;
    const std::uint32_t raw_size = raw_pointer < size ? size - raw_pointer : 0;
    for (const std::uint32_t field : {raw_size, 0x1000u * (i + 1), raw_size, raw_pointer, 0u, 0u}) {
      Put32(table, field);  // VirtualSize, VirtualAddress, raw size and pointer, relocations...
    }
    Put32(table, 0);            // NumberOfRelocations, NumberOfLinenumbers
    Put32(table, 0x40000040u);  // initialized data, readable
  }
  Bytes bytes = image.Patch(image.SectionTableOffset(), table).Build();
  // Bytes that differ along the file, so that no two ranges digest alike.
  std::uint32_t state = 0x9E3779B9u;
  while (bytes.size() < size) {
    state = state * 1664525u + 1013904223u;
    bytes.push_back(static_cast<std::uint8_t>(state >> 24));
  }
  bytes.resize(std::max<std::size_t>(
      size, static_cast<std::size_t>(image.SectionTableOffset() + table.size())));
  return bytes;
}

Bytes ImageWithDistantLoadConfig(std::uint32_t padding) {
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  LoadConfigValues values;
  values.Size = 0xFFFFFFFFu;
  values.TimeDateStamp = 0x11223344;
  Bytes data(padding, 0);
  const Bytes record = LoadConfigRecord(true, values);
  data.insert(data.end(), record.begin(), record.end());
  constexpr std::uint32_t kRva = 0x2000;
  AddLoadConfig(image, data, kRva);
  return image.DataDirectory(10, kRva + padding, 0xFFFFFFFFu).Build();
}

}  // namespace tarvil::test
