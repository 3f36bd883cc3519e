// DelayImportBuilder: the bytes of a delay-load section (descriptors, tables, hints and names).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/import_table_builder.h"
#include "tests/support/pe_image_builder.h"

namespace tarvil::test {

struct DelayImportedDll {
  std::string name{};
  std::vector<ImportThunk> functions{};
  // Descriptor fields that replace the laid-out ones (an RVA in no section, ...), as stored.
  std::optional<std::uint32_t> attributes{};
  std::optional<std::uint32_t> name_rva{};
  std::optional<std::uint32_t> name_table_rva{};
  std::uint32_t time_date_stamp = 0;
};

// Lays out, from the start of a section at `section_rva`: the 32-byte descriptors and their
// all-zero terminator, then for each DLL its module handle, its import name table and its import
// address table (entries of the layout's width, each table ended by a zero entry), then the
// hint/name entries, then the DLL names. In the RVA-based form Attributes is 1 and every field
// and by-name entry is an RVA; in the old form Attributes is 0 and each is `image_base` plus the
// RVA. The address table holds `image_base` + 0x1000 + 16 * index, as the loading stubs would.
class DelayImportBuilder {
 public:
  DelayImportBuilder(std::uint32_t section_rva, bool pe32_plus, bool rva_based = true,
                     std::uint64_t image_base = 0);

  DelayImportBuilder& AddDll(DelayImportedDll dll);
  DelayImportBuilder& WithoutTerminator();

  [[nodiscard]] std::uint32_t DirectoryRva() const { return section_rva_; }
  [[nodiscard]] std::uint32_t DirectorySize() const;
  [[nodiscard]] std::uint32_t DescriptorRva(std::size_t dll) const;
  [[nodiscard]] std::uint32_t ModuleHandleRva(std::size_t dll) const;
  [[nodiscard]] std::uint32_t NameTableRva(std::size_t dll) const;
  [[nodiscard]] std::uint32_t AddressTableRva(std::size_t dll) const;
  [[nodiscard]] std::uint32_t HintNameRva(std::size_t dll, std::size_t function) const;
  [[nodiscard]] std::uint32_t NameRva(std::size_t dll) const;
  // The name table's entry of a function as stored, and the address table's.
  [[nodiscard]] std::uint64_t NameEntry(std::size_t dll, std::size_t function) const;
  [[nodiscard]] std::uint64_t AddressEntry(std::size_t function) const;

  [[nodiscard]] Bytes Build() const;
  // Adds a section ".didat" holding the built bytes and points data directory entry 13 at the
  // descriptors.
  PeImageBuilder& AddTo(PeImageBuilder& image, std::string section_name = ".didat") const;

 private:
  struct Placement {
    std::uint32_t module_handle = 0;
    std::uint32_t name_table = 0;
    std::uint32_t address_table = 0;
    std::vector<std::uint32_t> hint_names;  // 0 for entries that are not by name
    std::uint32_t name = 0;
  };
  [[nodiscard]] std::vector<Placement> Plan(std::uint32_t* end = nullptr) const;
  [[nodiscard]] std::uint32_t Width() const { return pe32_plus_ ? 8 : 4; }
  // A field's value in this builder's form.
  [[nodiscard]] std::uint64_t Field(std::uint32_t rva) const;

  std::uint32_t section_rva_;
  bool pe32_plus_;
  bool rva_based_;
  std::uint64_t image_base_;
  bool terminator_ = true;
  std::vector<DelayImportedDll> dlls_;
};

// `copies` identical descriptors at RVA 0x5000 with no terminator, which all share one name table
// of `entries` ordinal entries without a zero entry, in a PE32 image. The part named by `last`
// ends the file: the descriptors then run into its end, or else the shared table does.
enum class EndsTheFile { kDescriptors, kNameTable };
Bytes RepeatedDelayDescriptors(std::uint32_t copies, std::uint32_t entries, EndsTheFile last);

}  // namespace tarvil::test
