// The certificate table of an image (its Authenticode signatures), read through its view.
#pragma once

#include <cstdint>

#include "pe/pe_layout.h"
#include "pe/pe_records.h"
#include "platform/byte_view.h"

namespace tarvil {

// The reader walks at most this many entries: a signed image has one (further signatures nest
// inside its PKCS#7 data), and a table of 8-byte entries could otherwise be walked for long.
inline constexpr std::uint64_t kCertificateEntryLimit = 1024;

// Data directory entry 4, whose VirtualAddress is a file offset (the table is not mapped).
struct CertificateTableFacts {
  platform::DWORD offset = 0;
  platform::DWORD size = 0;
};

struct CertificateEntry {
  std::uint64_t index = 0;
  std::uint64_t offset = 0;
  platform::WIN_CERTIFICATE header{};
  // bCertificate: dwLength - 8 bytes behind the header (not parsed here).
  std::uint64_t data_offset = 0;
  std::uint64_t data_size = 0;
};

enum class CertificateProblemKind {
  kTableOverlapsHeaders,  // the table begins before the end of the headers
  kTablePastEndOfFile,    // offset + size runs past the end of the file
  kLengthTooSmall,        // a dwLength below the 8-byte header (0 too): the walk cannot go on
  kLengthPastTable,       // an entry's dwLength runs past the end of the table
  kEntryPastEndOfFile,    // an entry's header or data runs past the end of the file
  kTrailingBytes,         // fewer than 8 bytes left in the table after the last entry
  kEntryLimit,            // more entries than kCertificateEntryLimit
  kCount,                 // not a value: how many there are, which the scan's names cover
};

// What could not be read, and the file offset it lies at (the table's, or the entry's).
struct CertificateProblem {
  CertificateProblemKind kind;
  std::uint64_t index = 0;
  std::uint64_t offset = 0;
};

// Receives the certificate table: OnCertificateTable, then the entries and problems in file
// order (an entry's problems before it).
class CertificateVisitor {
 public:
  virtual void OnCertificateTable(const CertificateTableFacts& facts) = 0;
  // False when the visitor wants no more (its cap): the walk ends there.
  [[nodiscard]] virtual bool OnCertificate(const CertificateEntry& entry) = 0;
  virtual void OnProblem(const CertificateProblem& problem) = 0;

 protected:
  ~CertificateVisitor() = default;
};

// Walks the table of data directory entry 4 from its file offset, each entry 8-byte aligned
// behind the one before, up to the table's end, the end of the file or an entry that cannot be
// stepped over. Nothing is visited when the image declares no such entry or its VirtualAddress
// is zero.
void ReadCertificateTable(platform::ByteView file, const platform::PeHeaders& headers,
                          CertificateVisitor& visitor);

}  // namespace tarvil
