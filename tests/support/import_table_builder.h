// ImportTableBuilder: the bytes of an import section (descriptors, lookup, address and name data).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/pe_image_builder.h"

namespace tarvil::test {

// One entry of a DLL's lookup table.
struct ImportThunk {
  enum class Kind { kByName, kByOrdinal, kRaw };
  Kind kind = Kind::kByName;
  std::string name;         // kByName: stored behind the hint, zero-terminated
  std::uint16_t hint = 0;   // kByName
  std::uint64_t value = 0;  // kByOrdinal: the ordinal; kRaw: the entry exactly as stored

  static ImportThunk ByName(std::string function, std::uint16_t hint_value = 0);
  static ImportThunk ByOrdinal(std::uint16_t ordinal);
  // An entry stored as it stands, e.g. a hint/name RVA that lies in no section.
  static ImportThunk Raw(std::uint64_t entry);
};

struct ImportedDll {
  std::string name{};
  std::vector<ImportThunk> functions{};
  // When set, the address table holds these values (a bound image) instead of a copy of the
  // lookup table; missing entries copy the lookup entry.
  std::vector<std::uint64_t> bound_addresses{};
  // Descriptor fields that replace the laid-out ones: 0 for "only a FirstThunk", or an RVA in no
  // section. The tables are laid out either way.
  std::optional<std::uint32_t> original_first_thunk{};
  std::optional<std::uint32_t> name_rva{};
  std::optional<std::uint32_t> first_thunk{};
  std::uint32_t time_date_stamp = 0;
  // Leaves out the terminating zero entry of both tables (a table that runs on).
  bool unterminated_tables = false;
};

// Lays out, from the start of a section at `section_rva`: the descriptors and their all-zero
// terminator, then each DLL's lookup table and address table (4-byte entries for PE32, 8-byte
// for PE32+, each ended by a zero entry), then the hint/name entries, then the DLL names.
class ImportTableBuilder {
 public:
  ImportTableBuilder(std::uint32_t section_rva, bool pe32_plus);

  ImportTableBuilder& AddDll(ImportedDll dll);
  // Leaves out the all-zero descriptor behind the last DLL.
  ImportTableBuilder& WithoutTerminator();

  // The import data directory entry.
  [[nodiscard]] std::uint32_t DirectoryRva() const { return section_rva_; }
  [[nodiscard]] std::uint32_t DirectorySize() const;

  // Where the parts of DLL `dll` (and of its function `function`) were laid out, as RVAs.
  [[nodiscard]] std::uint32_t DescriptorRva(std::size_t dll) const;
  [[nodiscard]] std::uint32_t LookupTableRva(std::size_t dll) const;
  [[nodiscard]] std::uint32_t AddressTableRva(std::size_t dll) const;
  [[nodiscard]] std::uint32_t HintNameRva(std::size_t dll, std::size_t function) const;
  [[nodiscard]] std::uint32_t NameRva(std::size_t dll) const;
  // The lookup-table entry of a function as stored (the value an unbound address table repeats).
  [[nodiscard]] std::uint64_t LookupEntry(std::size_t dll, std::size_t function) const;

  [[nodiscard]] Bytes Build() const;
  // A section holding the built bytes at the builder's RVA, ready for PeImageBuilder::AddSection.
  [[nodiscard]] SectionSpec Section(std::string name = ".idata") const;
  // Adds that section to `image` and points its import directory entry at the descriptors.
  PeImageBuilder& AddTo(PeImageBuilder& image, std::string name = ".idata") const;

 private:
  struct Placement {
    std::uint32_t lookup = 0;
    std::uint32_t address = 0;
    std::vector<std::uint32_t> hint_names;  // 0 for entries that are not by name
    std::uint32_t name = 0;
  };
  [[nodiscard]] std::vector<Placement> Plan(std::uint32_t* end = nullptr) const;
  [[nodiscard]] std::uint64_t Width() const { return pe32_plus_ ? 8 : 4; }

  std::uint32_t section_rva_;
  bool pe32_plus_;
  bool terminator_ = true;
  std::vector<ImportedDll> dlls_;
};

}  // namespace tarvil::test
