// directory_worst_cases: the time and the peak heap of the export, delay-load, TLS and CLR readers
// on the largest hostile table a file of 1 MB and of 10 MB holds, read through the file's block
// cache as the scan reads it, each by a visitor that takes what the scan's JSON would: every
// fact, every name read whole, up to the scan's cap of bytes for one area.
//
// Usage: directory_worst_cases [repetitions]   (default 5: the fastest run is printed)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/heap_count.h"
#include "image/clr_header.h"
#include "image/delay_import_directory.h"
#include "image/export_directory.h"
#include "image/tls_directory.h"
#include "job/contract/buffer_limits.h"
#include "pe/pe_layout.h"
#include "platform/file_mapping.h"
#include "platform/files.h"
#include "tests/support/pe_image_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using tarvil::test::Bytes;
using tarvil::test::PeImageBuilder;
using tarvil::test::Put16;
using tarvil::test::Put32;
using tarvil::test::Put64;
using tarvil::test::SectionSpec;

// What the scan's JSON of one area may take: the report's cap on an area's text.
constexpr std::uint64_t kAreaCap = tarvil::kReportTextCap;
// Bytes of JSON a fact takes besides its names: a bound, as the scan's view measures.
constexpr std::uint64_t kFactBytes = 48;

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

// Exports: the most names the reader takes, all on one entry and all pointing at one name that
// runs to the end of the file.
Bytes ExportNamesOnOneEntry(std::uint64_t file_size) {
  const std::uint32_t names = tarvil::kExportNameLimit;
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
      tarvil::kExportNameLimit, (room - 40 * std::uint64_t{sections} - 0x1000) / 6));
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

// The visitors: each takes every fact and reads every name, and stops once the JSON it stands for
// would pass the area's cap.
class ExportTaker final : public tarvil::ExportVisitor {
 public:
  std::uint64_t NameReadLimit() const override { return kAreaCap; }
  void OnExportDirectory(const tarvil::ExportDirectoryFacts& directory) override {
    bytes += kFactBytes + (directory.dll_name ? directory.dll_name->Size() : 0);
  }
  bool OnExport(const tarvil::ExportedFunction& function) override {
    ++facts;
    bytes += kFactBytes + (function.forwarder ? function.forwarder->Size() : 0);
    for (std::size_t at = 0; at < function.names.Size() && bytes < kAreaCap; ++at) {
      const tarvil::ExportName name = function.names[at];
      ++facts;
      bytes += 16 + (name.name ? name.name->Size() : 0);
    }
    return bytes < kAreaCap;
  }
  void OnProblem(const tarvil::ExportProblem&) override { ++facts; }
  std::uint64_t facts = 0;
  std::uint64_t bytes = 0;
};

class DelayImportTaker final : public tarvil::DelayImportVisitor {
 public:
  std::uint64_t NameReadLimit() const override { return kAreaCap; }
  bool OnDescriptor(const tarvil::DelayImportDescriptorFacts& descriptor) override {
    ++facts;
    bytes += kFactBytes + (descriptor.dll_name ? descriptor.dll_name->Size() : 0);
    return bytes < kAreaCap;
  }
  bool OnFunction(const tarvil::DelayImportedFunction& function) override {
    ++facts;
    bytes += kFactBytes + (function.name ? function.name->Size() : 0);
    return bytes < kAreaCap;
  }
  bool OnDescriptorEnd(std::uint64_t) override { return true; }
  void OnProblem(const tarvil::DelayImportProblem&) override { ++facts; }
  std::uint64_t facts = 0;
  std::uint64_t bytes = 0;
};

class TlsTaker final : public tarvil::TlsVisitor {
 public:
  void OnTlsDirectory(const tarvil::TlsDirectoryFacts&) override { ++facts; }
  bool OnCallback(const tarvil::TlsCallback&) override {
    ++facts;
    bytes += kFactBytes;
    return bytes < kAreaCap;
  }
  void OnProblem(const tarvil::TlsProblem&) override { ++facts; }
  std::uint64_t facts = 0;
  std::uint64_t bytes = 0;
};

class ClrTaker final : public tarvil::ClrVisitor {
 public:
  void OnClrHeader(const tarvil::ClrHeaderFacts& header) override {
    ++facts;
    bytes += kFactBytes + (header.version ? header.version->Size() : 0);
  }
  void OnProblem(const tarvil::ClrProblem&) override { ++facts; }
  std::uint64_t facts = 0;
  std::uint64_t bytes = 0;
};

struct Measure {
  double seconds = 0;
  std::size_t peak_heap = 0;
  std::uint64_t facts = 0;
  std::uint64_t bytes = 0;
};

// Runs `read` (which returns the facts and JSON bytes its visitor took) `repetitions` times on
// the image, written to a file and mapped as the scan maps it.
template <typename Read>
Measure Run(const Bytes& image, int repetitions, const Read& read) {
  const tarvil::test::TempDir dir;
  const std::string path = dir.Write("worst.dll", image);
  platform::File opened;
  std::optional<platform::FileMapping> mapping;
  if (platform::OpenExistingForReading(std::u16string(path.begin(), path.end()), opened) !=
          platform::ERROR_SUCCESS ||
      platform::FileMapping::Map(opened, mapping) != platform::ERROR_SUCCESS) {
    std::fprintf(stderr, "cannot map %s\n", path.c_str());
    std::exit(1);
  }
  const platform::ByteView file = mapping->Bytes();
  const platform::PeHeaders headers = platform::ReadPeHeaders(file);
  Measure best;
  best.seconds = 1e30;
  for (int run = 0; run < repetitions; ++run) {
    const std::size_t before = tarvil::bench::ResetHeapPeak();
    const auto start = std::chrono::steady_clock::now();
    const auto [facts, bytes] = read(file, headers);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    best.seconds = std::min(best.seconds, seconds.count());
    best.peak_heap = std::max(best.peak_heap, tarvil::bench::HeapPeak() - before);
    best.facts = facts;
    best.bytes = bytes;
  }
  return best;
}

template <typename Taker, typename Reader>
std::pair<std::uint64_t, std::uint64_t> Take(platform::ByteView file,
                                             const platform::PeHeaders& headers, Reader reader) {
  Taker taker;
  reader(file, headers, platform::OptionalHeaderLayout::kPe32Plus, taker);
  return {taker.facts, taker.bytes};
}

struct WorstCase {
  const char* table;
  const char* what;
  std::function<Bytes(std::uint64_t)> build;
  std::function<std::pair<std::uint64_t, std::uint64_t>(platform::ByteView,
                                                        const platform::PeHeaders&)>
      read;
};

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const WorstCase cases[] = {
      {"exports", "131072 names of one entry, one name to the end", ExportNamesOnOneEntry,
       [](platform::ByteView file, const platform::PeHeaders& headers) {
         return Take<ExportTaker>(file, headers, tarvil::ReadExportDirectory);
       }},
      {"exports", "as many names and sections as fit, up to 65535", ExportNamesBehindEverySection,
       [](platform::ByteView file, const platform::PeHeaders& headers) {
         return Take<ExportTaker>(file, headers, tarvil::ReadExportDirectory);
       }},
      {"exports", "65536 forwarders to one string to the end", ExportForwardersToOneString,
       [](platform::ByteView file, const platform::PeHeaders& headers) {
         return Take<ExportTaker>(file, headers, tarvil::ReadExportDirectory);
       }},
      {"delay_imports", "4096 descriptors, one endless table by name",
       [](std::uint64_t size) { return DelayImportsSharingOneTable(size, true); },
       [](platform::ByteView file, const platform::PeHeaders& headers) {
         return Take<DelayImportTaker>(file, headers, tarvil::ReadDelayImports);
       }},
      {"delay_imports", "4096 descriptors, one endless table by ordinal",
       [](std::uint64_t size) { return DelayImportsSharingOneTable(size, false); },
       [](platform::ByteView file, const platform::PeHeaders& headers) {
         return Take<DelayImportTaker>(file, headers, tarvil::ReadDelayImports);
       }},
      {"tls", "callback array to the end of the file", TlsCallbacksWithoutEnd,
       [](platform::ByteView file, const platform::PeHeaders& headers) {
         return Take<TlsTaker>(file, headers, tarvil::ReadTlsDirectory);
       }},
      {"clr", "version length 2^32-1", ClrVersionWithoutEnd,
       [](platform::ByteView file, const platform::PeHeaders& headers) {
         return Take<ClrTaker>(file, headers, tarvil::ReadClrHeader);
       }},
  };
  std::printf("%-14s %-48s %6s %10s %12s %10s %12s\n", "table", "worst case", "file", "time ms",
              "peak heap", "facts", "JSON bytes");
  for (const WorstCase& worst : cases) {
    for (const std::uint64_t megabytes : {std::uint64_t{1}, std::uint64_t{10}}) {
      const Bytes image = worst.build(megabytes * 1000 * 1000);
      const Measure measure = Run(image, repetitions, worst.read);
      std::printf("%-14s %-48s %3llu MB %10.2f %8zu KiB %10llu %12llu\n", worst.table, worst.what,
                  static_cast<unsigned long long>(megabytes), measure.seconds * 1000,
                  measure.peak_heap / 1024, static_cast<unsigned long long>(measure.facts),
                  static_cast<unsigned long long>(measure.bytes));
    }
  }
  return 0;
}
