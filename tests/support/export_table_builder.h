// ExportTableBuilder: the bytes of an export section (record, the three tables, names, forwarders).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/pe_image_builder.h"

namespace tarvil::test {

// Record fields that replace the laid-out ones (counts of 2^32-1, tables outside the file, ...).
struct ExportRecordOverrides {
  std::optional<std::uint32_t> Name;
  std::optional<std::uint32_t> NumberOfFunctions;
  std::optional<std::uint32_t> NumberOfNames;
  std::optional<std::uint32_t> AddressOfFunctions;
  std::optional<std::uint32_t> AddressOfNames;
  std::optional<std::uint32_t> AddressOfNameOrdinals;
};

// Lays out, from the start of a section at `section_rva`: the 40-byte record, the address table,
// the name pointer table, the ordinal table, the DLL name, the names (in name-table order) and the
// forwarder strings. The directory entry covers all of it, so that every forwarder lies inside.
class ExportTableBuilder {
 public:
  explicit ExportTableBuilder(std::uint32_t section_rva) : section_rva_(section_rva) {}

  ExportTableBuilder& DllName(std::string name);
  ExportTableBuilder& Base(std::uint32_t base);
  ExportTableBuilder& TimeDateStamp(std::uint32_t stamp);
  // Address-table entry `index` holds `rva` (the table grows to hold it; gaps stay zero).
  ExportTableBuilder& Function(std::uint32_t index, std::uint32_t rva);
  // Address-table entry `index` points at the forwarder string `target`, laid out inside.
  ExportTableBuilder& Forwarder(std::uint32_t index, std::string target);
  // Appends a name to the name tables, exporting address-table entry `index`.
  ExportTableBuilder& Name(std::string name, std::uint16_t index);
  // Appends a name whose pointer is `name_rva` as it stands (one outside every section, ...).
  ExportTableBuilder& NameAt(std::uint32_t name_rva, std::uint16_t index);

  ExportRecordOverrides overrides;

  [[nodiscard]] std::uint32_t DirectoryRva() const { return section_rva_; }
  [[nodiscard]] std::uint32_t DirectorySize() const;
  [[nodiscard]] std::uint32_t AddressTableRva() const;
  [[nodiscard]] std::uint32_t NameTableRva() const;
  [[nodiscard]] std::uint32_t OrdinalTableRva() const;
  [[nodiscard]] std::uint32_t DllNameRva() const;
  // The RVA the name pointer at `position` holds.
  [[nodiscard]] std::uint32_t NameRva(std::size_t position) const;
  // The RVA of the forwarder string of entry `index` (0 when it has none).
  [[nodiscard]] std::uint32_t ForwarderRva(std::uint32_t index) const;

  [[nodiscard]] Bytes Build() const;
  // Adds a section ".edata" holding the built bytes and points data directory entry 0 at them.
  PeImageBuilder& AddTo(PeImageBuilder& image, std::string section_name = ".edata") const;

 private:
  struct NameEntry {
    std::optional<std::string> text;  // none: `rva` stands as given
    std::uint32_t rva = 0;
    std::uint16_t index = 0;
  };
  struct Layout {
    std::uint32_t dll_name = 0;
    std::vector<std::uint32_t> names;       // RVA per name entry
    std::vector<std::uint32_t> forwarders;  // RVA per address-table entry, 0 when none
    std::uint32_t end = 0;
  };
  [[nodiscard]] Layout Plan() const;

  std::uint32_t section_rva_;
  std::string dll_name_ = "test.dll";
  std::uint32_t base_ = 1;
  std::uint32_t time_date_stamp_ = 0;
  std::vector<std::uint32_t> functions_;
  std::vector<std::optional<std::string>> forwarder_targets_;
  std::vector<NameEntry> names_;
};

// The export tables of `section_rva` past the reader's limits in a PE32+ image: an address table
// of kExportAddressLimit + 11 entries, since an entry that far is exported, and kExportNameLimit +
// 1 names, all of one string in a section of its own and all exporting entry kExportAddressLimit
// - 1.
struct TablesPastTheLimits {
  ExportTableBuilder table;
  Bytes bytes;
};
TablesPastTheLimits ExportTablesPastTheLimits(std::uint32_t section_rva);

}  // namespace tarvil::test
