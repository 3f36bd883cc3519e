// PeImageBuilder: exact PE32 and PE32+ images for tests, with any field, section or malformation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvil::test {

using Bytes = std::vector<std::uint8_t>;

struct SectionSpec {
  std::string name;  // up to 8 bytes are stored; longer names are cut to 8
  std::uint32_t virtual_address = 0;
  std::uint32_t virtual_size = 0;  // 0: the size of `data`
  std::uint32_t raw_pointer = 0;   // 0: placed behind the previous section's raw data
  std::uint32_t raw_size = 0;      // 0: the size of `data` rounded up to the file alignment
  std::uint32_t characteristics = 0x60000020;
  Bytes data;
};

// The optional-header fields by their published names; each layout places them itself.
// BaseOfData exists in PE32 only (PE32+ holds the high half of ImageBase there).
enum class OptionalField {
  kMagic,
  kMajorLinkerVersion,
  kMinorLinkerVersion,
  kSizeOfCode,
  kSizeOfInitializedData,
  kSizeOfUninitializedData,
  kAddressOfEntryPoint,
  kBaseOfCode,
  kBaseOfData,
  kImageBase,
  kSectionAlignment,
  kFileAlignment,
  kMajorOperatingSystemVersion,
  kMinorOperatingSystemVersion,
  kMajorImageVersion,
  kMinorImageVersion,
  kMajorSubsystemVersion,
  kMinorSubsystemVersion,
  kWin32VersionValue,
  kSizeOfImage,
  kSizeOfHeaders,
  kCheckSum,
  kSubsystem,
  kDllCharacteristics,
  kSizeOfStackReserve,
  kSizeOfStackCommit,
  kSizeOfHeapReserve,
  kSizeOfHeapCommit,
  kLoaderFlags,
  kNumberOfRvaAndSizes,
};

// Lays out a DOS header, "PE\0\0" at e_lfanew (0x80 unless changed), the file header, the
// optional header of the chosen layout, the section table and the sections' raw data. Every
// default is overridable; patches are applied last, in order, and may write anywhere (the image
// grows to hold them); a truncation cuts the result.
class PeImageBuilder {
 public:
  static PeImageBuilder Pe32();      // Magic 0x10b, Machine 0x014c, a 224-byte optional header
  static PeImageBuilder Pe32Plus();  // Magic 0x20b, Machine 0x8664, a 240-byte optional header

  // Offsets of the structures in the built image.
  [[nodiscard]] std::uint64_t NtOffset() const { return nt_offset_; }
  [[nodiscard]] std::uint64_t FileHeaderOffset() const { return nt_offset_ + 4; }
  [[nodiscard]] std::uint64_t OptionalHeaderOffset() const { return nt_offset_ + 24; }
  [[nodiscard]] std::uint64_t SectionTableOffset() const;
  [[nodiscard]] bool IsPe32Plus() const { return pe32_plus_; }

  // Moves the NT headers (e_lfanew); the default is 0x80.
  PeImageBuilder& NtHeadersAt(std::uint32_t offset);

  // File header fields. NumberOfSections and SizeOfOptionalHeader follow the sections and the
  // layout unless set here.
  PeImageBuilder& Machine(std::uint16_t value);
  PeImageBuilder& NumberOfSections(std::uint16_t value);
  PeImageBuilder& TimeDateStamp(std::uint32_t value);
  PeImageBuilder& SizeOfOptionalHeader(std::uint16_t value);
  PeImageBuilder& Characteristics(std::uint16_t value);

  // An optional-header field of this layout, by name; the value is cut to the field's width.
  PeImageBuilder& Optional(OptionalField field, std::uint64_t value);
  PeImageBuilder& Magic(std::uint16_t value) { return Optional(OptionalField::kMagic, value); }

  // Data directory entry `index` (0..15) of this layout.
  PeImageBuilder& DataDirectory(unsigned index, std::uint32_t virtual_address, std::uint32_t size);

  // Appends a section; its entry follows the previous one in the table.
  PeImageBuilder& AddSection(SectionSpec section);

  // Appends a section that holds a table and points data directory entry `index` at it: the
  // section's VirtualAddress and `size` (0: the size of the section's data).
  PeImageBuilder& AddTable(unsigned index, SectionSpec section, std::uint32_t size = 0);

  // Raw writes into the built image, applied after the layout.
  PeImageBuilder& Patch(std::uint64_t offset, const Bytes& bytes);
  PeImageBuilder& Patch16(std::uint64_t offset, std::uint16_t value);
  PeImageBuilder& Patch32(std::uint64_t offset, std::uint32_t value);
  PeImageBuilder& Patch64(std::uint64_t offset, std::uint64_t value);

  // Cuts the built image to `length` bytes (or pads it with zeros to that length).
  PeImageBuilder& TruncateAt(std::uint64_t length);

  [[nodiscard]] Bytes Build() const;

 private:
  explicit PeImageBuilder(bool pe32_plus);
  // The optional header's raw bytes at `offset`, for the named fields and data directories.
  PeImageBuilder& OptionalBytes(std::uint32_t offset, std::uint64_t value, unsigned width);

  bool pe32_plus_;
  std::uint32_t nt_offset_ = 0x80;
  std::uint16_t machine_;
  int number_of_sections_ = -1;
  std::uint32_t time_date_stamp_ = 0;
  int size_of_optional_header_ = -1;
  std::uint16_t characteristics_ = 0x0102;
  Bytes optional_header_;
  std::vector<SectionSpec> sections_;
  std::vector<std::pair<std::uint64_t, Bytes>> patches_;
  std::int64_t truncate_at_ = -1;
};

// Little-endian appends, for builders of tables that go into a section's data.
void Put16(Bytes& bytes, std::uint16_t value);
void Put32(Bytes& bytes, std::uint32_t value);
void Put64(Bytes& bytes, std::uint64_t value);
void Store16(Bytes& bytes, std::size_t offset, std::uint16_t value);
void Store32(Bytes& bytes, std::size_t offset, std::uint32_t value);

}  // namespace tarvil::test
