// The export directory of an image: its record, and each export with its names or forwarder.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "pe/pe_layout.h"
#include "pe/pe_records.h"
#include "pe/rva_conversion.h"
#include "platform/byte_view.h"

namespace tarvil {

// Entries of the export address table past this index are not read: an ordinal is 16 bits, so
// no import (and no GetProcAddress) reaches them, and no name's ordinal-table entry names them.
inline constexpr std::uint32_t kExportAddressLimit = 65536;
// Names past this position of the name pointer table are not read. Twice the entries a name can
// reach: real tables give each entry one name and a few aliases at most.
inline constexpr std::uint32_t kExportNameLimit = 131072;

// The directory found through data directory entry 0.
struct ExportDirectoryFacts {
  platform::IMAGE_DATA_DIRECTORY directory{};  // the entry as stored
  std::uint64_t offset = 0;                    // the record's file offset
  platform::IMAGE_EXPORT_DIRECTORY record{};
  // The DLL's name (the record's Name) up to its terminator, the end of the file or the visitor's
  // read limit; none when no section holds its RVA or it lies past the end of the file.
  std::optional<platform::ByteView> dll_name;
};

// One name of an export: its position in the name pointer table, the RVA stored there, and the
// bytes of the name (none when no section holds the RVA or it lies past the end of the file).
struct ExportName {
  std::uint32_t position = 0;
  platform::DWORD rva = 0;
  std::optional<platform::ByteView> name;
};

// The names of one export in name-table order, each read from the file when asked: valid during
// the call that hands them, and cheap to ask again.
class ExportNames {
 public:
  ExportNames(platform::ByteView file, const platform::LoaderSections& sections,
              std::uint64_t name_table, std::span<const std::uint32_t> positions,
              std::uint64_t read_limit)
      : file_(file),
        sections_(&sections),
        name_table_(name_table),
        positions_(positions),
        read_limit_(read_limit) {}

  [[nodiscard]] std::size_t Size() const { return positions_.size(); }
  [[nodiscard]] bool Empty() const { return positions_.empty(); }
  [[nodiscard]] ExportName operator[](std::size_t index) const;

 private:
  platform::ByteView file_;
  const platform::LoaderSections* sections_;
  std::uint64_t name_table_;
  std::span<const std::uint32_t> positions_;
  std::uint64_t read_limit_;
};

// One entry of the export address table that exports something: a non-zero RVA, or a name.
struct ExportedFunction {
  std::uint32_t index = 0;    // its position in the address table
  std::uint64_t ordinal = 0;  // Base + index, which no 32-bit sum cuts
  platform::DWORD rva = 0;    // the entry as stored
  // The RVA lies inside the export directory's own range: it names a forwarder string
  // ("DLL.Function" or "DLL.#ordinal") instead of code or data.
  bool forwarded = false;
  // The forwarder's bytes, read as names are; none when it is not forwarded, no section holds the
  // RVA, or it lies past the end of the file.
  std::optional<platform::ByteView> forwarder;
  ExportNames names;
};

// The table a problem lies in.
enum class ExportTable {
  kDirectory,
  kAddressTable,
  kNamePointerTable,
  kOrdinalTable,
  kCount,  // not a value: how many there are, which the scan's names cover
};

enum class ExportProblemKind {
  kNotInSection,      // no section holds the table's RVA: none of it is read
  kPastEndOfFile,     // the table runs past the end of the file: `read` of `declared` entries
  kPastLimit,         // the table is longer than the reader walks: `read` of `declared` entries
  kPastAddressTable,  // `read` names carry an address-table index past the entries read, the
                      // first of them at position `first` of the name tables
  kCount,             // not a value: how many there are, which the scan's names cover
};

// What could not be read. `declared` and `read` count entries (the 40-byte record for the
// directory itself).
struct ExportProblem {
  ExportProblemKind kind = ExportProblemKind::kNotInSection;
  ExportTable table = ExportTable::kDirectory;
  platform::DWORD rva = 0;              // where the table starts, as the directory gives it
  std::optional<std::uint64_t> offset;  // its file offset, when a section holds it
  std::uint64_t declared = 0;
  std::uint64_t read = 0;
  std::uint64_t first = 0;
};

// Receives the export directory: the record, then the exports in address-table order, with the
// problems where they are found.
class ExportVisitor {
 public:
  ExportVisitor() = default;
  ExportVisitor(const ExportVisitor&) = delete;
  ExportVisitor& operator=(const ExportVisitor&) = delete;

  // The end of a name or forwarder is looked for no further than this many bytes.
  [[nodiscard]] virtual std::uint64_t NameReadLimit() const = 0;
  virtual void OnExportDirectory(const ExportDirectoryFacts& facts) = 0;
  // False when the visitor wants no more: the walk stops there.
  [[nodiscard]] virtual bool OnExport(const ExportedFunction& function) = 0;
  virtual void OnProblem(const ExportProblem& problem) = 0;

 protected:
  ~ExportVisitor() = default;
};

// Reads the export directory of data directory entry 0 (none when the optional header in
// `layout` has no such entry or its VirtualAddress is zero: then nothing is called), converting
// RVAs as a loaded image shows them (LoadedImageRvaToFileOffset). A directory whose record does not
// lie wholly in the file is one problem and nothing more. The address table is read up to
// NumberOfFunctions entries, the end of the file or kExportAddressLimit; the name pointer and
// ordinal tables up to NumberOfNames entries, the end of either or kExportNameLimit. Entries with
// RVA zero and no name (the gaps between ordinals) are left out. Memory: 4 bytes per address-table
// entry and per name read.
void ReadExportDirectory(platform::ByteView file, const platform::ImageFrame& frame,
                         ExportVisitor& visitor);

}  // namespace tarvil
