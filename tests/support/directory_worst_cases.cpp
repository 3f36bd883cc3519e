// The directory readers' worst cases, built with the test-side builders.
#include "tests/support/directory_worst_cases.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "image/delay_import_directory.h"
#include "image/export_directory.h"
#include "image/tls_directory.h"
#include "pe/pe_records.h"

namespace tarvil::test {
namespace {

constexpr std::uint32_t kTableRva = 0x1000;
constexpr std::uint64_t kTableRaw = 0x400;

// An image whose one section at kTableRva holds `data` (the rest of a file of `file_size` bytes),
// with data directory entry `index` at its start covering `directory_size` bytes.
Bytes ImageWithTable(bool pe32_plus, unsigned index, Bytes data, std::uint32_t directory_size) {
  PeImageBuilder image = pe32_plus ? PeImageBuilder::Pe32Plus() : PeImageBuilder::Pe32();
  SectionSpec section;
  section.name = ".table";
  section.virtual_address = kTableRva;
  section.raw_size = static_cast<std::uint32_t>(data.size());
  section.virtual_size = section.raw_size;
  section.data = std::move(data);
  image.AddTable(index, section, directory_size);
  return image.Build();
}

// Fills `data` with a name of 'A's, without terminator, up to `size` bytes.
void FillWithName(Bytes& data, std::uint64_t size) {
  data.resize(static_cast<std::size_t>(size), 'A');
}

}  // namespace

// Exports: the most names the reader takes, all on one entry and all pointing at one name that
// runs to the end of the file.
Bytes ExportNamesOnOneEntry(std::uint64_t file_size) {
  const std::uint32_t names = kExportNameLimit;
  const std::uint32_t address_table = kTableRva + 40;
  const std::uint32_t name_table = address_table + 4;
  const std::uint32_t ordinal_table = name_table + 4 * names;
  const std::uint32_t long_name = ordinal_table + 2 * names;
  Bytes data;
  for (const std::uint32_t field :
       {0u, 0u, 0u, long_name, 1u, 1u, names, address_table, name_table, ordinal_table}) {
    Put32(data, field);
  }
  Put32(data, 0x2000);  // the one entry
  for (std::uint32_t name = 0; name < names; ++name) Put32(data, long_name);
  for (std::uint32_t name = 0; name < names; ++name) Put16(data, 0);
  FillWithName(data, file_size - kTableRaw);
  return ImageWithTable(true, platform::IMAGE_DIRECTORY_ENTRY_EXPORT, std::move(data), 40);
}

// Exports behind the most section table entries the file holds (up to 65535): the table's own
// section first, then tiny disjoint ones, so that a conversion searches some 131070 segments.
// The export record has one entry with as many names as fit, all pointing at one short name.
Bytes ExportNamesBehindEverySection(std::uint64_t file_size) {
  const std::uint64_t room = file_size - 0x400;
  // Each section takes 40 bytes of table; each name 6 bytes of the export data.
  const auto sections = static_cast<std::uint32_t>(std::min<std::uint64_t>(65535, room / 2 / 40));
  const auto names = static_cast<std::uint32_t>(std::min<std::uint64_t>(
      kExportNameLimit, (room - 40 * std::uint64_t{sections} - 0x1000) / 6));
  const std::uint32_t address_table = kTableRva + 40;
  const std::uint32_t name_table = address_table + 4;
  const std::uint32_t ordinal_table = name_table + 4 * names;
  const std::uint32_t short_name = ordinal_table + 2 * names;
  Bytes data;
  for (const std::uint32_t field :
       {0u, 0u, 0u, short_name, 1u, 1u, names, address_table, name_table, ordinal_table}) {
    Put32(data, field);
  }
  Put32(data, 0x2000);
  for (std::uint32_t name = 0; name < names; ++name) Put32(data, short_name);
  for (std::uint32_t name = 0; name < names; ++name) Put16(data, 0);
  for (const char c : std::string("x\0", 2)) data.push_back(static_cast<std::uint8_t>(c));
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  SectionSpec table;
  table.name = ".edata";
  table.virtual_address = kTableRva;
  table.data = std::move(data);
  image.AddTable(platform::IMAGE_DIRECTORY_ENTRY_EXPORT, table, 40);
  for (std::uint32_t section = 1; section < sections; ++section) {
    SectionSpec tiny;
    tiny.name = ".tiny";
    tiny.virtual_address = 0x10000000u + 0x100 * section;
    tiny.virtual_size = 0x10;
    tiny.raw_pointer = 0x400;
    tiny.raw_size = 0x10;
    image.AddSection(tiny);
  }
  return image.Build();
}

// Exports: the whole address table the reader takes, every entry a forwarder to one string that
// runs to the end of the file inside the directory's range.
Bytes ExportForwardersToOneString(std::uint64_t file_size) {
  const std::uint32_t entries = tarvil::kExportAddressLimit;
  const std::uint32_t address_table = kTableRva + 40;
  const std::uint32_t forwarder = address_table + 4 * entries;
  Bytes data;
  for (const std::uint32_t field :
       {0u, 0u, 0u, forwarder, 1u, 0xFFFFFFFFu, 0u, address_table, 0u, 0u}) {
    Put32(data, field);
  }
  for (std::uint32_t entry = 0; entry < entries; ++entry) Put32(data, forwarder);
  FillWithName(data, file_size - kTableRaw);
  return ImageWithTable(true, platform::IMAGE_DIRECTORY_ENTRY_EXPORT, std::move(data),
                        0xFFFFFFFFu - kTableRva);
}

// Delay imports: the most descriptors the reader takes, sharing one name table without end whose
// entries are by name (`by_name`, all one hint/name entry whose name runs to the end of the file)
// or by ordinal.
Bytes DelayImportsSharingOneTable(std::uint64_t file_size, bool by_name) {
  const std::uint32_t descriptors = tarvil::kDelayImportDescriptorLimit;
  const std::uint32_t dll_name = kTableRva + 32 * descriptors;
  const std::uint32_t name_table = dll_name + 8;
  const std::uint64_t table_end =
      by_name ? name_table + 8 * std::uint64_t{65536} : kTableRva + (file_size - kTableRaw);
  const auto hint_name = static_cast<std::uint32_t>(table_end);
  Bytes data;
  for (std::uint32_t descriptor = 0; descriptor < descriptors; ++descriptor) {
    for (const std::uint32_t field : {1u, dll_name, 0u, 0u, name_table, 0u, 0u, 0u}) {
      Put32(data, field);
    }
  }
  for (const char c : std::string("x.dll\0\0\0", 8)) data.push_back(static_cast<std::uint8_t>(c));
  while (kTableRva + data.size() + 8 <= table_end) {
    Put64(data, by_name ? hint_name : 0x8000000000000001ull);
  }
  if (by_name) FillWithName(data, file_size - kTableRaw);
  return ImageWithTable(true, platform::IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT, std::move(data), 64);
}

// TLS: a callback array without end, to the end of the file.
Bytes TlsCallbacksWithoutEnd(std::uint64_t file_size) {
  const std::uint64_t base = 0x140000000ull;
  Bytes data;
  for (const std::uint64_t field :
       {std::uint64_t{0}, std::uint64_t{0}, std::uint64_t{0}, base + kTableRva + 40}) {
    Put64(data, field);
  }
  Put32(data, 0);
  Put32(data, 0);
  while (data.size() + 8 <= file_size - kTableRaw) Put64(data, base + 0x2000);
  return ImageWithTable(true, platform::IMAGE_DIRECTORY_ENTRY_TLS, std::move(data), 40);
}

// CLR: a version length of 2^32-1 in a metadata directory of 4 GiB, the file filled behind it.
Bytes ClrVersionWithoutEnd(std::uint64_t file_size) {
  Bytes data;
  Put32(data, 72);
  Put32(data, 0x00050002);
  Put32(data, kTableRva + 72);
  Put32(data, 0xFFFFFFFFu);
  data.resize(72, 0);
  Put32(data, 0x424A5342);
  Put32(data, 0x00010001);
  Put32(data, 0);
  Put32(data, 0xFFFFFFFFu);
  FillWithName(data, file_size - kTableRaw);
  return ImageWithTable(true, platform::IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR, std::move(data), 72);
}

}  // namespace tarvil::test
