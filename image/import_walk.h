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
  // By name: the file offset of the hint/name entry (none when the rule maps its RVA nowhere),
  // the hint read there, and the name's bytes that follow it up to the terminator, the end of
  // what the rule shows of the file there or the visitor's read limit (none when no byte of the
  // name lies there).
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
  // The import directory's file offset, found by the walk's rule.
  virtual bool OnImportDirectory(std::uint64_t offset) = 0;
  // Descriptor `index`, with its name's bytes (none when the rule maps the name's RVA to no
  // byte of the file).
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

// The rule an import list is read by. The report keeps its walk's own; the scan's `imports` and
// `imphash` take the loader's, since the loader's list is the one a sample acts on.
enum class ImportRule {
  // The report's: the directory entry is read whatever NumberOfRvaAndSizes says, RVAs go through
  // the section table alone (VirtualSize bounds a section, summed in 32 bits), and the list ends
  // at the first descriptor whose OriginalFirstThunk is zero or at the end of the file.
  kReportWalk,
  // The loader's: only a declared directory entry with a nonzero RVA, RVAs mapped as the loaded
  // image shows them (platform::LoaderSections::LoadedImageBytesAt: the headers below
  // SizeOfHeaders at their own offsets, zeros past a section's raw data), descriptors read at
  // successive RVAs up to the first without a Name or a FirstThunk (the all-zero one, or one
  // that is not) or the first that maps nowhere, and a DLL's entries read from
  // OriginalFirstThunk, or from FirstThunk where that is zero or maps nowhere. A table or name
  // ends where its stretch of the file does (the zeros after it); the descriptors are no more
  // than the file could hold, however the sections repeat its bytes.
  kLoader,
};

// Walks the import list of a file's bytes, reading the headers by their file positions (the
// layout by Magic, `rule` deciding for any other value), and the list by `import_rule`. A damaged
// header ends the walk with its message on `errors`: "Dos Header Error: %u => %u", "Sig Error:
// %u => %u", "importDescriptor is null Error". The messages are the report's under either rule:
// the last is shown when the report's rule finds no directory, whatever the loader's finds.
void WalkImports(platform::ByteView file, platform::LayoutRule rule, ImportRule import_rule,
                 ImportVisitor& visitor, ErrorReporter& errors);

// The same walk over an image whose frame was found already (so its signatures are right).
void WalkImports(platform::ByteView file, const platform::ImageFrame& frame, ImportRule import_rule,
                 ImportVisitor& visitor, ErrorReporter& errors);

}  // namespace tarvil
