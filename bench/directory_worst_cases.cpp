// directory_worst_cases: the time and the peak heap of the export, delay-load, TLS and CLR readers
// on the largest hostile table a file of 1 MB and of 10 MB holds, read through the file's block
// cache as the scan reads it, each by a visitor that takes what the scan's JSON would: every
// fact, every name read whole, up to the scan's cap of bytes for one area.
//
// Usage: directory_worst_cases [repetitions]   (default 5: the fastest run is printed)
#include "tests/support/directory_worst_cases.h"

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
using tarvil::test::ClrVersionWithoutEnd;
using tarvil::test::DelayImportsSharingOneTable;
using tarvil::test::ExportForwardersToOneString;
using tarvil::test::ExportNamesBehindEverySection;
using tarvil::test::ExportNamesOnOneEntry;
using tarvil::test::TlsCallbacksWithoutEnd;

// What the scan's JSON of one area may take: the report's cap on an area's text.
constexpr std::uint64_t kAreaCap = tarvil::kReportTextCap;
// Bytes of JSON a fact takes besides its names: a bound, as the scan's view measures.
constexpr std::uint64_t kFactBytes = 48;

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
  const platform::ImageFrame frame = platform::ReadImageFrame(file);
  Measure best;
  best.seconds = 1e30;
  for (int run = 0; run < repetitions; ++run) {
    const std::size_t before = tarvil::bench::ResetHeapPeak();
    const auto start = std::chrono::steady_clock::now();
    const auto [facts, bytes] = read(file, frame);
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
                                             const platform::ImageFrame& frame, Reader reader) {
  Taker taker;
  platform::ImageFrame in_layout = frame;
  in_layout.headers.layout = platform::OptionalHeaderLayout::kPe32Plus;
  reader(file, in_layout, taker);
  return {taker.facts, taker.bytes};
}

struct WorstCase {
  const char* table;
  const char* what;
  std::function<Bytes(std::uint64_t)> build;
  std::function<std::pair<std::uint64_t, std::uint64_t>(platform::ByteView,
                                                        const platform::ImageFrame&)>
      read;
};

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const WorstCase cases[] = {
      {"exports", "131072 names of one entry, one name to the end", ExportNamesOnOneEntry,
       [](platform::ByteView file, const platform::ImageFrame& frame) {
         return Take<ExportTaker>(file, frame, tarvil::ReadExportDirectory);
       }},
      {"exports", "as many names and sections as fit, up to 65535", ExportNamesBehindEverySection,
       [](platform::ByteView file, const platform::ImageFrame& frame) {
         return Take<ExportTaker>(file, frame, tarvil::ReadExportDirectory);
       }},
      {"exports", "65536 forwarders to one string to the end", ExportForwardersToOneString,
       [](platform::ByteView file, const platform::ImageFrame& frame) {
         return Take<ExportTaker>(file, frame, tarvil::ReadExportDirectory);
       }},
      {"delay_imports", "4096 descriptors, one endless table by name",
       [](std::uint64_t size) { return DelayImportsSharingOneTable(size, true); },
       [](platform::ByteView file, const platform::ImageFrame& frame) {
         return Take<DelayImportTaker>(file, frame, tarvil::ReadDelayImports);
       }},
      {"delay_imports", "4096 descriptors, one endless table by ordinal",
       [](std::uint64_t size) { return DelayImportsSharingOneTable(size, false); },
       [](platform::ByteView file, const platform::ImageFrame& frame) {
         return Take<DelayImportTaker>(file, frame, tarvil::ReadDelayImports);
       }},
      {"tls", "callback array to the end of the file", TlsCallbacksWithoutEnd,
       [](platform::ByteView file, const platform::ImageFrame& frame) {
         return Take<TlsTaker>(file, frame, tarvil::ReadTlsDirectory);
       }},
      {"clr", "version length 2^32-1", ClrVersionWithoutEnd,
       [](platform::ByteView file, const platform::ImageFrame& frame) {
         return Take<ClrTaker>(file, frame, tarvil::ReadClrHeader);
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
