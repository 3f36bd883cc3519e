// DebugDirectoryBuilder: a debug section (the directory's entries and the data they point at).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/pe_image_builder.h"

namespace tarvil::test {

// A CodeView record: "RSDS" (GUID, age, path) or "NB10" (offset 0, time stamp, age, path).
struct CodeViewSpec {
  bool rsds = true;
  std::array<std::uint8_t, 16> guid{};  // as stored: Data1 to Data3 little-endian, then Data4
  std::uint32_t pdb_time_stamp = 0;     // NB10
  std::uint32_t age = 1;
  std::string path;
  bool terminated = true;  // a zero byte ends the path
};

struct DebugEntrySpec {
  std::uint32_t type = 2;
  std::uint32_t time_date_stamp = 0;
  std::uint32_t characteristics = 0;
  std::uint16_t major_version = 0;
  std::uint16_t minor_version = 0;
  // The entry's data: a CodeView record, or these bytes; laid out behind the entries.
  std::optional<CodeViewSpec> codeview;
  Bytes data;
  // Fields that replace the laid-out ones.
  std::optional<std::uint32_t> size_of_data;
  std::optional<std::uint32_t> address_of_raw_data;
  std::optional<std::uint32_t> pointer_to_raw_data;
};

// The bytes of a CodeView record.
Bytes CodeViewRecord(const CodeViewSpec& spec);

// Lays out, from the start of a section at `section_rva` whose raw data lies at `raw_pointer`:
// the entries (28 bytes each), then each entry's data, 4-byte aligned.
class DebugDirectoryBuilder {
 public:
  DebugDirectoryBuilder(std::uint32_t section_rva, std::uint32_t raw_pointer)
      : section_rva_(section_rva), raw_pointer_(raw_pointer) {}

  DebugDirectoryBuilder& AddEntry(DebugEntrySpec entry);

  [[nodiscard]] std::uint32_t DirectorySize() const {
    return static_cast<std::uint32_t>(28 * entries_.size());
  }
  // The file offset of entry `index`'s data as laid out.
  [[nodiscard]] std::uint32_t DataOffset(std::size_t index) const;

  [[nodiscard]] Bytes Build() const;
  // Adds the section ".rdata" and points data directory entry 6 at the entries with
  // `directory_size` (none: 28 per entry).
  PeImageBuilder& AddTo(PeImageBuilder& image,
                        std::optional<std::uint32_t> directory_size = std::nullopt) const;

 private:
  [[nodiscard]] std::vector<std::uint32_t> DataPositions() const;

  std::uint32_t section_rva_;
  std::uint32_t raw_pointer_;
  std::vector<DebugEntrySpec> entries_;
};

}  // namespace tarvil::test
