// Images that hold the tables of the fact readers: the cross-checks' cases and the benchmarks'
// worst cases, made with the test-side builders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/import_table_builder.h"
#include "tests/support/pe_image_builder.h"

namespace tarvil::test {

struct FactImage {
  std::string name;  // a file name, .exe or .dll
  Bytes bytes;
  // The import list as built (empty when the image has none), for the import hash.
  std::vector<ImportedDll> imports;
};

// Images with debug directories (CodeView records of both kinds, REPRO, hostile sizes), rich
// headers (matching and wrong keys), certificate tables, overlays and import lists (by name and
// by ordinal, from the DLLs whose ordinal names are known and from others), in both layouts.
std::vector<FactImage> FactImages();

// An image of either layout with exports (names given out of ordinal order, an entry with two
// names, a forwarder, one by ordinal only, a gap), delay imports in the given form, two TLS
// callbacks and a CLR header.
Bytes ImageWithEveryDirectory(bool pe32_plus, bool rva_based_delay_imports);

// The largest hostile tables a file of about `file_size` bytes can hold, one kind per function:
// a debug directory of CodeView entries that all point at one unterminated path claiming 4 GiB;
// a stub of rich entries up to e_lfanew at the end of the file, with its checksum; a
// certificate table of 8-byte entries; the section table the overlay is found through.
Bytes WorstDebugDirectory(std::uint64_t file_size);
Bytes WorstRichHeader(std::uint64_t file_size);
Bytes WorstCertificateTable(std::uint64_t file_size);
// A certificate table of the signatures that cost the scan most: an entry of the rest of the
// file (too large to parse), then PKCS#7 blobs at the size parsed, two of as many minimal
// certificates as fit and two of certificates with the longest escaped names, the most of
// which the scan holds.
Bytes WorstSignatures(std::uint64_t file_size);
// A section table of as many (empty) entries as the file holds, and a certificate table behind.
Bytes WorstSectionTable(std::uint64_t file_size);

}  // namespace tarvil::test
