// The import walk: the signatures and the imported DLLs with their functions, as typed facts.
#pragma once

#include <cstdint>
#include <optional>

#include "job/contract/error_reporter.h"
#include "pe/pe_layout.h"
#include "pe/pe_records.h"
#include "platform/byte_view.h"

namespace tarvil {

// One entry of a DLL's lookup table with the address-table entry at the same index.
struct ImportedFunction {
  std::uint64_t lookup_entry = 0;   // as stored: 64 bits in PE32+, 32 in PE32
  std::uint64_t address_entry = 0;  // as stored, which is the bound address in a bound image
  bool by_ordinal = false;          // the entry's top bit
  // By name: the file offset of the hint/name entry (none when no section holds its RVA), the
  // hint read there, and the name's bytes that follow it up to the terminator, the end of the
  // file or the visitor's read limit (none when no byte of the name lies in the file).
  std::optional<std::uint64_t> hint_name_offset;
  platform::WORD hint = 0;
  std::optional<platform::ByteView> name;
};

// Receives the import list in file order. Each On... returns false when the visitor wants no
// more, which ends the walk at once.
class ImportVisitor {
 public:
  ImportVisitor() = default;
  ImportVisitor(const ImportVisitor&) = delete;
  ImportVisitor& operator=(const ImportVisitor&) = delete;

  // Whether each entry imported by ordinal comes through OnFunction. Otherwise a run of them
  // comes through OnOrdinals as its length: tables that share one long run then cost no more
  // than the lines a visitor writes for them.
  [[nodiscard]] virtual bool ListsEachOrdinal() const = 0;
  // The end of a DLL or function name is looked for no further than this many bytes: a longer
  // name could not be shown whole anyway.
  [[nodiscard]] virtual std::uint64_t NameReadLimit() const = 0;

  virtual bool OnDosSignature() = 0;  // e_magic is "MZ"
  virtual bool OnPeSignature() = 0;   // "PE\0\0" at e_lfanew
  virtual bool OnMagic(platform::WORD magic) = 0;
  // The import directory's file offset, found in a section.
  virtual bool OnImportDirectory(std::uint64_t offset) = 0;
  // Descriptor `index`, with its name's bytes (none when no section holds the name's RVA).
  virtual bool OnDll(std::uint64_t index, const platform::IMAGE_IMPORT_DESCRIPTOR& descriptor,
                     std::optional<platform::ByteView> name) = 0;
  // The DLL's lookup and address tables were found: its functions follow.
  virtual bool OnFunctionTables(std::uint64_t lookup_offset, std::uint64_t address_offset) = 0;
  virtual bool OnFunction(const ImportedFunction& function) = 0;
  virtual bool OnOrdinals(std::uint64_t count) = 0;
  // The end of the DLL begun by the last OnDll; `total` entries, `ordinals` of them by ordinal,
  // when its tables were found. `cut` when the address table ended at the end of the file while
  // the lookup table had more entries there: those functions were not walked.
  virtual bool OnDllEnd(bool tables_found, std::uint64_t total, std::uint64_t ordinals,
                        bool cut) = 0;
  // The end of the list, after `dll_count` descriptors.
  virtual void OnDllsEnd(std::uint64_t dll_count) = 0;

 protected:
  ~ImportVisitor() = default;
};

// Walks the import list of a file's bytes, reading the headers by their file positions (the
// layout by Magic, `rule` deciding for any other value) and converting RVAs through the section
// table the import way (VirtualSize alone bounds a section). A damaged header ends the walk with
// its message on `errors`: "Dos Header Error: %u => %u", "Sig Error: %u => %u",
// "importDescriptor is null Error".
void WalkImports(platform::ByteView file, platform::LayoutRule rule, ImportVisitor& visitor,
                 ErrorReporter& errors);

}  // namespace tarvil
