// The delay-load import directory of an image: its descriptors, DLLs and functions.
#pragma once

#include <cstdint>
#include <optional>

#include "pe/pe_layout.h"
#include "pe/pe_records.h"
#include "platform/byte_view.h"

namespace tarvil {

// Descriptors past this many are not read: real images delay-load a few dozen DLLs.
inline constexpr std::uint32_t kDelayImportDescriptorLimit = 4096;
// Name-table entries past this many, over all descriptors together, are not read: descriptors
// may share one endless table, which would otherwise be walked once for each.
inline constexpr std::uint64_t kDelayImportFunctionLimit = 262144;

// One descriptor, with its fields as RVAs. In the RVA-based form (Attributes bit 0 set) a field
// is its RVA; in the old form it is a virtual address, whose RVA is the address minus ImageBase.
// A field is none when it is zero, or (old form) below ImageBase or 4 GiB or more above it.
struct DelayImportDescriptorFacts {
  std::uint32_t index = 0;
  std::uint64_t offset = 0;  // the descriptor's file offset
  platform::IMAGE_DELAYLOAD_DESCRIPTOR descriptor{};
  bool rva_based = false;
  std::optional<std::uint32_t> dll_name_rva;
  std::optional<std::uint32_t> module_handle_rva;
  std::optional<std::uint32_t> address_table_rva;
  std::optional<std::uint32_t> name_table_rva;
  std::optional<std::uint32_t> bound_address_table_rva;
  std::optional<std::uint32_t> unload_information_table_rva;
  // The DLL's name up to its terminator, the end of the file or the visitor's read limit; none
  // when no section holds its RVA or it lies past the end of the file.
  std::optional<platform::ByteView> dll_name;
  // Where the import name table lies; none when no section holds it (no function is read then).
  std::optional<std::uint64_t> name_table_offset;
};

// One entry of a descriptor's import name table, with the address table's entry at its index.
struct DelayImportedFunction {
  std::uint32_t index = 0;                     // its position in the name table
  platform::ULONGLONG name_entry = 0;          // as stored: 8 bytes in PE32+, 4 in PE32
  bool by_ordinal = false;                     // the entry's top bit
  platform::WORD ordinal = 0;                  // by ordinal: the entry's low 16 bits
  std::optional<std::uint32_t> hint_name_rva;  // by name: the entry as an RVA (none as above)
  std::optional<platform::WORD> hint;          // none when the hint does not lie in the file
  std::optional<platform::ByteView> name;      // read as the DLL's name is
  // The address table's entry at the same index as stored (the address of the loading stub
  // until the first call binds it); none when the table or the entry is not in the file.
  std::optional<platform::ULONGLONG> address_entry;
};

enum class DelayImportProblemKind {
  kNotInSection,          // no section holds the directory's RVA: nothing is read
  kDescriptorsPastEnd,    // the descriptors run into the end of the file without a terminator
  kDescriptorsPastLimit,  // more than kDelayImportDescriptorLimit descriptors
  kNameTablePastEnd,      // descriptor `descriptor`'s name table runs into the end of the file
  kFunctionsPastLimit,    // the functions reached kDelayImportFunctionLimit in `descriptor`,
                          // which ends the walk
  kCount,                 // not a value: how many there are, which the scan's names cover
};

struct DelayImportProblem {
  DelayImportProblemKind kind = DelayImportProblemKind::kNotInSection;
  std::uint32_t descriptor = 0;         // the descriptor concerned, or the descriptors read
  std::optional<std::uint64_t> offset;  // the file offset where reading stopped, when known
};

// Receives the descriptors in table order, each followed by its functions and its end. Each
// [[nodiscard]] On... returns false when the visitor wants no more, which ends the walk.
class DelayImportVisitor {
 public:
  DelayImportVisitor() = default;
  DelayImportVisitor(const DelayImportVisitor&) = delete;
  DelayImportVisitor& operator=(const DelayImportVisitor&) = delete;

  // The end of a name is looked for no further than this many bytes.
  [[nodiscard]] virtual std::uint64_t NameReadLimit() const = 0;
  [[nodiscard]] virtual bool OnDescriptor(const DelayImportDescriptorFacts& descriptor) = 0;
  [[nodiscard]] virtual bool OnFunction(const DelayImportedFunction& function) = 0;
  // The end of the descriptor begun by the last OnDescriptor, after `function_count` functions.
  [[nodiscard]] virtual bool OnDescriptorEnd(std::uint64_t function_count) = 0;
  virtual void OnProblem(const DelayImportProblem& problem) = 0;

 protected:
  ~DelayImportVisitor() = default;
};

// Reads the delay-load descriptors of data directory entry 13 (none when the optional header in
// `layout` has no such entry or its VirtualAddress is zero: then nothing is called), converting
// RVAs as a loaded image shows them (LoadedImageRvaToFileOffset). The descriptors end at an
// all-zero one, at the end of the file or at kDelayImportDescriptorLimit; a name table ends at a
// zero entry (in the layout's word size), at the end of the file or at kDelayImportFunctionLimit
// entries over all tables.
void ReadDelayImports(platform::ByteView file, const platform::ImageFrame& frame,
                      DelayImportVisitor& visitor);

}  // namespace tarvil
