// The cost of the fact readers on the largest hostile tables a file of 1 MiB and of 10 MiB can
// hold: the time of one reading (the fastest of several) and the peak of the heap it allocates,
// through the file's block cache as the scan reads it.
//
// Usage: fact_readers
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "bench/heap_count.h"
#include "filefacts/md5_digest.h"
#include "image/certificate_table.h"
#include "image/debug_directory.h"
#include "image/import_hash.h"
#include "image/overlay.h"
#include "image/rich_header.h"
#include "pe/pe_layout.h"
#include "platform/file_mapping.h"
#include "platform/files.h"
#include "tests/support/fact_images.h"
#include "tests/support/temp_dir.h"

namespace {

using tarvil::test::Bytes;

class CountingDebug final : public tarvil::DebugVisitor {
 public:
  std::uint64_t items = 0;
  void OnDebugDirectory(const tarvil::DebugDirectoryFacts&) override {}
  bool OnDebugEntry(const tarvil::DebugEntry& entry) override {
    items += 1 + (entry.codeview ? entry.codeview->pdb_path.Size() : 0) / 4096;
    return true;
  }
  void OnProblem(const tarvil::DebugProblem&) override {}
  void OnDebugDirectoryEnd(const tarvil::DebugDirectoryEnd&) override {}
};

class CountingRich final : public tarvil::RichHeaderVisitor {
 public:
  std::uint64_t items = 0;
  void OnRichHeader(const tarvil::RichHeaderFacts&) override {}
  bool OnRichEntry(const tarvil::RichEntry&) override {
    ++items;
    return true;
  }
  void OnRichChecksum(const tarvil::RichChecksum& checksum) override { items += checksum.matches; }
  void OnProblem(const tarvil::RichProblem&) override {}
};

class CountingCertificates final : public tarvil::CertificateVisitor {
 public:
  std::uint64_t items = 0;
  void OnCertificateTable(const tarvil::CertificateTableFacts&) override {}
  bool OnCertificate(const tarvil::CertificateEntry&) override {
    ++items;
    return true;
  }
  void OnProblem(const tarvil::CertificateProblem&) override {}
};

struct Measure {
  double milliseconds;
  std::size_t peak_bytes;
  std::uint64_t items;
};

// Runs `read` on the file's bytes, through its block cache: the fastest of five runs, and the
// heap it allocated at its peak.
Measure Run(const std::string& path, const std::function<std::uint64_t(platform::ByteView)>& read) {
  platform::File file;
  std::optional<platform::FileMapping> mapping;
  std::u16string wide(path.begin(), path.end());
  if (platform::OpenExistingForReading(wide, file) != platform::ERROR_SUCCESS ||
      platform::FileMapping::Map(file, mapping) != platform::ERROR_SUCCESS) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    std::exit(1);
  }
  Measure best{1e30, 0, 0};
  for (int run = 0; run < 5; ++run) {
    const std::size_t before = tarvil::bench::ResetHeapPeak();
    const auto start = std::chrono::steady_clock::now();
    best.items = read(mapping->Bytes());
    const auto end = std::chrono::steady_clock::now();
    best.milliseconds =
        std::min(best.milliseconds, std::chrono::duration<double, std::milli>(end - start).count());
    best.peak_bytes = std::max(best.peak_bytes, tarvil::bench::HeapPeak() - before);
  }
  return best;
}

platform::PeHeaders Headers(platform::ByteView file) { return platform::ReadPeHeaders(file); }

void Print(const char* table, std::uint64_t file_size, const Measure& measure, const char* what) {
  std::printf("%-13s %3llu MiB  %9.3f ms  %8zu bytes of heap  %llu %s\n", table,
              static_cast<unsigned long long>(file_size >> 20), measure.milliseconds,
              measure.peak_bytes, static_cast<unsigned long long>(measure.items), what);
}

}  // namespace

int main() {
  const tarvil::test::TempDir dir;
  std::printf("reader        file        time        peak heap               items read\n");
  for (const std::uint64_t size : {std::uint64_t{1} << 20, std::uint64_t{10} << 20}) {
    const std::string debug = dir.Write("debug.exe", tarvil::test::WorstDebugDirectory(size));
    Print("debug", size,
          Run(debug,
              [](platform::ByteView file) {
                CountingDebug visitor;
                tarvil::ReadDebugDirectory(file, platform::ReadImageFrame(file), visitor);
                return visitor.items;
              }),
          "entries and 4 KiB paths");

    const std::string rich = dir.Write("rich.exe", tarvil::test::WorstRichHeader(size));
    Print("rich", size,
          Run(rich,
              [](platform::ByteView file) {
                CountingRich visitor;
                tarvil::ReadRichHeader(file, Headers(file), visitor);
                return visitor.items;
              }),
          "entries (and the checksum)");

    const std::string certificates =
        dir.Write("certificates.exe", tarvil::test::WorstCertificateTable(size));
    Print("certificates", size,
          Run(certificates,
              [](platform::ByteView file) {
                CountingCertificates visitor;
                const platform::PeHeaders headers = Headers(file);
                tarvil::ReadCertificateTable(file, headers, visitor);
                return visitor.items;
              }),
          "entries");

    const std::string sections = dir.Write("sections.exe", tarvil::test::WorstSectionTable(size));
    Print("overlay", size,
          Run(sections,
              [](platform::ByteView file) {
                const platform::ImageFrame frame = platform::ReadImageFrame(file);
                return frame.sections.DeclaredCount() +
                       (tarvil::FindOverlay(file, frame).offset ? 1 : 0);
              }),
          "section entries");

    // Every 8-byte lookup entry of the file naming one 4 KiB function of a 4 KiB-named DLL: the
    // text would run to gigabytes; the hash gives up at its limit.
    const std::string names = dir.Write("names.bin", Bytes(8192, 'n'));
    Print("imphash", size,
          Run(names,
              [size](platform::ByteView file) {
                tarvil::ImportHash<tarvil::Md5Digest> hash;
                hash.AddDll(file.Sub(0, tarvil::ImportHashText::kDllNameLimit));
                const platform::ByteView name = file.Sub(4096, 4096);
                std::uint64_t added = 0;
                for (std::uint64_t entry = 0; entry < size / 8 && hash.AddFunction(name); ++entry) {
                  ++added;
                }
                static_cast<void>(hash.Final());
                return added;
              }),
          "functions hashed before the limit");
  }
  return 0;
}
