// The builder images that hold the tables of the scan's fact parts: the cross-checks' cases, the
// readers' worst cases in sizes the tests can afford, and images cut inside their tables.
#pragma once

#include <string>
#include <vector>

#include "tests/support/directory_worst_cases.h"
#include "tests/support/fact_images.h"
#include "tests/support/pe_image_builder.h"

namespace tarvil::test {

// The images pefile is compared on: every fact image, and the every-directory images.
inline std::vector<FactImage> FactPartImages() {
  std::vector<FactImage> images = FactImages();
  images.push_back({"every64.dll", ImageWithEveryDirectory(true, true), {}});
  images.push_back({"every32.dll", ImageWithEveryDirectory(false, true), {}});
  images.push_back({"every32va.dll", ImageWithEveryDirectory(false, false), {}});
  return images;
}

// The worst cases of every fact reader in a file of `size` bytes, by the part they fill.
struct HostileFactImage {
  std::string name;
  const char* part;
  Bytes bytes;
};

inline std::vector<HostileFactImage> HostileFactImages(std::uint64_t size) {
  return {
      {"debug entries on one endless path", "debug", WorstDebugDirectory(size)},
      {"rich entries up to e_lfanew", "rich", WorstRichHeader(size)},
      {"certificate entries of 8 bytes", "certificates", WorstCertificateTable(size)},
      {"signatures at the size parsed", "signatures", WorstSignatures(size)},
      {"export names on one entry", "exports", ExportNamesOnOneEntry(size)},
      {"export names behind every section", "exports", ExportNamesBehindEverySection(size)},
      {"export forwarders to one string", "exports", ExportForwardersToOneString(size)},
      {"delay imports sharing one table by name", "delay_imports",
       DelayImportsSharingOneTable(size, true)},
      {"delay imports sharing one table by ordinal", "delay_imports",
       DelayImportsSharingOneTable(size, false)},
      {"TLS callbacks without an end", "tls", TlsCallbacksWithoutEnd(size)},
      {"a CLR version of 4 GiB", "clr", ClrVersionWithoutEnd(size)},
  };
}

// The every-directory images and the fact images with tables, cut every `step` bytes from the
// end of the headers on: names, arrays and records that run past the end of the file.
inline std::vector<FactImage> CutFactImages(std::uint64_t step) {
  std::vector<FactImage> images;
  for (const FactImage& image : FactPartImages()) {
    for (std::uint64_t length = 0x200; length < image.bytes.size(); length += step) {
      Bytes cut(image.bytes.begin(), image.bytes.begin() + static_cast<std::ptrdiff_t>(length));
      images.push_back({image.name + " cut at " + std::to_string(length), std::move(cut), {}});
    }
  }
  return images;
}

}  // namespace tarvil::test
