// PeImageBuilder: laying out the headers, the section table and the raw data.
#include "tests/support/pe_image_builder.h"

#include <algorithm>
#include <cstddef>

#include "pe/pe_records.h"

namespace tarvil::test {
namespace {

constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::uint32_t kSectionAlignment = 0x1000;

std::uint32_t AlignUp(std::uint32_t value, std::uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

void StoreBytes(Bytes& image, std::uint64_t offset, const Bytes& bytes) {
  const auto end = static_cast<std::size_t>(offset + bytes.size());
  if (image.size() < end) image.resize(end, 0);
  std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
}

Bytes LittleEndian(std::uint64_t value, unsigned width) {
  Bytes bytes(width);
  for (unsigned i = 0; i < width; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return bytes;
}

}  // namespace

void Put16(Bytes& bytes, std::uint16_t value) {
  const Bytes le = LittleEndian(value, 2);
  bytes.insert(bytes.end(), le.begin(), le.end());
}
void Put32(Bytes& bytes, std::uint32_t value) {
  const Bytes le = LittleEndian(value, 4);
  bytes.insert(bytes.end(), le.begin(), le.end());
}
void Put64(Bytes& bytes, std::uint64_t value) {
  const Bytes le = LittleEndian(value, 8);
  bytes.insert(bytes.end(), le.begin(), le.end());
}
void Store16(Bytes& bytes, std::size_t offset, std::uint16_t value) {
  StoreBytes(bytes, offset, LittleEndian(value, 2));
}
void Store32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
  StoreBytes(bytes, offset, LittleEndian(value, 4));
}

PeImageBuilder::PeImageBuilder(bool pe32_plus)
    : pe32_plus_(pe32_plus),
      machine_(pe32_plus ? 0x8664 : 0x014c),
      optional_header_(pe32_plus ? 240 : 224, 0) {
  Magic(pe32_plus ? 0x20b : 0x10b);
  Optional(OptionalField::kMajorLinkerVersion, 14);
  Optional(OptionalField::kAddressOfEntryPoint, 0x1000);
  Optional(OptionalField::kBaseOfCode, 0x1000);
  Optional(OptionalField::kImageBase, pe32_plus ? 0x140000000ull : 0x00400000);
  Optional(OptionalField::kSectionAlignment, kSectionAlignment);
  Optional(OptionalField::kFileAlignment, kFileAlignment);
  Optional(OptionalField::kMajorOperatingSystemVersion, 6);
  Optional(OptionalField::kMajorSubsystemVersion, 6);
  Optional(OptionalField::kSizeOfHeaders, 0x400);
  Optional(OptionalField::kSubsystem, 3);  // console
  Optional(OptionalField::kSizeOfStackReserve, 0x100000);
  Optional(OptionalField::kSizeOfStackCommit, 0x1000);
  Optional(OptionalField::kSizeOfHeapReserve, 0x100000);
  Optional(OptionalField::kSizeOfHeapCommit, 0x1000);
  Optional(OptionalField::kNumberOfRvaAndSizes, 16);
}

PeImageBuilder PeImageBuilder::Pe32() { return PeImageBuilder(false); }
PeImageBuilder PeImageBuilder::Pe32Plus() { return PeImageBuilder(true); }

std::uint64_t PeImageBuilder::SectionTableOffset() const {
  const std::uint64_t optional_size = size_of_optional_header_ >= 0
                                          ? static_cast<std::uint64_t>(size_of_optional_header_)
                                          : optional_header_.size();
  return OptionalHeaderOffset() + optional_size;
}

PeImageBuilder& PeImageBuilder::NtHeadersAt(std::uint32_t offset) {
  nt_offset_ = offset;
  return *this;
}
PeImageBuilder& PeImageBuilder::Machine(std::uint16_t value) {
  machine_ = value;
  return *this;
}
PeImageBuilder& PeImageBuilder::NumberOfSections(std::uint16_t value) {
  number_of_sections_ = value;
  return *this;
}
PeImageBuilder& PeImageBuilder::TimeDateStamp(std::uint32_t value) {
  time_date_stamp_ = value;
  return *this;
}
PeImageBuilder& PeImageBuilder::SizeOfOptionalHeader(std::uint16_t value) {
  size_of_optional_header_ = value;
  return *this;
}
PeImageBuilder& PeImageBuilder::Characteristics(std::uint16_t value) {
  characteristics_ = value;
  return *this;
}

namespace {

// Where a field lies in each layout, taken from the records the program reads.
struct FieldPlace {
  OptionalField field;
  std::uint32_t offset32;
  unsigned width32;  // 0: the field does not exist in PE32+ (or in PE32)
  std::uint32_t offset64;
  unsigned width64;
};

#define TARVIL_FIELD(name)                                                     \
  {                                                                            \
    OptionalField::k##name, offsetof(platform::IMAGE_OPTIONAL_HEADER32, name), \
        sizeof(platform::IMAGE_OPTIONAL_HEADER32::name),                       \
        offsetof(platform::IMAGE_OPTIONAL_HEADER64, name),                     \
        sizeof(platform::IMAGE_OPTIONAL_HEADER64::name)                        \
  }

constexpr FieldPlace kFieldPlaces[] = {
    TARVIL_FIELD(Magic),
    TARVIL_FIELD(MajorLinkerVersion),
    TARVIL_FIELD(MinorLinkerVersion),
    TARVIL_FIELD(SizeOfCode),
    TARVIL_FIELD(SizeOfInitializedData),
    TARVIL_FIELD(SizeOfUninitializedData),
    TARVIL_FIELD(AddressOfEntryPoint),
    TARVIL_FIELD(BaseOfCode),
    {OptionalField::kBaseOfData, offsetof(platform::IMAGE_OPTIONAL_HEADER32, BaseOfData), 4, 0, 0},
    TARVIL_FIELD(ImageBase),
    TARVIL_FIELD(SectionAlignment),
    TARVIL_FIELD(FileAlignment),
    TARVIL_FIELD(MajorOperatingSystemVersion),
    TARVIL_FIELD(MinorOperatingSystemVersion),
    TARVIL_FIELD(MajorImageVersion),
    TARVIL_FIELD(MinorImageVersion),
    TARVIL_FIELD(MajorSubsystemVersion),
    TARVIL_FIELD(MinorSubsystemVersion),
    TARVIL_FIELD(Win32VersionValue),
    TARVIL_FIELD(SizeOfImage),
    TARVIL_FIELD(SizeOfHeaders),
    TARVIL_FIELD(CheckSum),
    TARVIL_FIELD(Subsystem),
    TARVIL_FIELD(DllCharacteristics),
    TARVIL_FIELD(SizeOfStackReserve),
    TARVIL_FIELD(SizeOfStackCommit),
    TARVIL_FIELD(SizeOfHeapReserve),
    TARVIL_FIELD(SizeOfHeapCommit),
    TARVIL_FIELD(LoaderFlags),
    TARVIL_FIELD(NumberOfRvaAndSizes),
};

#undef TARVIL_FIELD

}  // namespace

PeImageBuilder& PeImageBuilder::OptionalBytes(std::uint32_t offset, std::uint64_t value,
                                              unsigned width) {
  StoreBytes(optional_header_, offset, LittleEndian(value, width));
  return *this;
}

PeImageBuilder& PeImageBuilder::Optional(OptionalField field, std::uint64_t value) {
  for (const FieldPlace& place : kFieldPlaces) {
    if (place.field != field) continue;
    const unsigned width = pe32_plus_ ? place.width64 : place.width32;
    if (width == 0) return *this;  // BaseOfData has no place of its own in PE32+
    return OptionalBytes(pe32_plus_ ? place.offset64 : place.offset32, value, width);
  }
  return *this;
}

PeImageBuilder& PeImageBuilder::DataDirectory(unsigned index, std::uint32_t virtual_address,
                                              std::uint32_t size) {
  const std::uint32_t directories =
      pe32_plus_ ? offsetof(platform::IMAGE_OPTIONAL_HEADER64, DataDirectory)
                 : offsetof(platform::IMAGE_OPTIONAL_HEADER32, DataDirectory);
  OptionalBytes(directories + index * 8, virtual_address, 4);
  return OptionalBytes(directories + index * 8 + 4, size, 4);
}

PeImageBuilder& PeImageBuilder::AddTable(unsigned index, SectionSpec section, std::uint32_t size) {
  const std::uint32_t virtual_address = section.virtual_address;
  const auto table_size = size != 0 ? size : static_cast<std::uint32_t>(section.data.size());
  AddSection(std::move(section));
  return DataDirectory(index, virtual_address, table_size);
}

PeImageBuilder& PeImageBuilder::AddSection(SectionSpec section) {
  sections_.push_back(std::move(section));
  return *this;
}

PeImageBuilder& PeImageBuilder::Patch(std::uint64_t offset, const Bytes& bytes) {
  patches_.emplace_back(offset, bytes);
  return *this;
}
PeImageBuilder& PeImageBuilder::Patch16(std::uint64_t offset, std::uint16_t value) {
  return Patch(offset, LittleEndian(value, 2));
}
PeImageBuilder& PeImageBuilder::Patch32(std::uint64_t offset, std::uint32_t value) {
  return Patch(offset, LittleEndian(value, 4));
}
PeImageBuilder& PeImageBuilder::Patch64(std::uint64_t offset, std::uint64_t value) {
  return Patch(offset, LittleEndian(value, 8));
}

PeImageBuilder& PeImageBuilder::TruncateAt(std::uint64_t length) {
  truncate_at_ = static_cast<std::int64_t>(length);
  return *this;
}

Bytes PeImageBuilder::Build() const {
  Bytes image(0x400, 0);
  image[0] = 'M';
  image[1] = 'Z';
  Store32(image, 60, nt_offset_);
  StoreBytes(image, nt_offset_, {'P', 'E', 0, 0});

  const std::uint64_t file_header = FileHeaderOffset();
  const auto section_count = static_cast<std::uint16_t>(
      number_of_sections_ >= 0 ? number_of_sections_ : static_cast<int>(sections_.size()));
  const auto optional_size = static_cast<std::uint16_t>(
      size_of_optional_header_ >= 0 ? size_of_optional_header_
                                    : static_cast<int>(optional_header_.size()));
  Bytes header;
  Put16(header, machine_);
  Put16(header, section_count);
  Put32(header, time_date_stamp_);
  Put32(header, 0);  // PointerToSymbolTable
  Put32(header, 0);  // NumberOfSymbols
  Put16(header, optional_size);
  Put16(header, characteristics_);
  StoreBytes(image, file_header, header);

  // SizeOfImage covers the last section, as a linker would set it.
  Bytes optional = optional_header_;
  std::uint32_t image_end = kSectionAlignment;
  for (const SectionSpec& section : sections_) {
    const auto size = static_cast<std::uint32_t>(
        std::max<std::size_t>(section.virtual_size, section.data.size()));
    image_end = std::max(image_end, AlignUp(section.virtual_address + size, kSectionAlignment));
  }
  if (optional.size() >= 60 && optional[56] == 0 && optional[57] == 0 && optional[58] == 0 &&
      optional[59] == 0) {
    Store32(optional, 56, image_end);
  }
  StoreBytes(image, OptionalHeaderOffset(), optional);

  std::uint64_t table = SectionTableOffset();
  std::uint32_t next_raw = std::max<std::uint32_t>(
      0x400, AlignUp(static_cast<std::uint32_t>(table + 40 * sections_.size()), kFileAlignment));
  for (const SectionSpec& section : sections_) {
    const std::uint32_t raw_size =
        section.raw_size != 0
            ? section.raw_size
            : AlignUp(static_cast<std::uint32_t>(section.data.size()), kFileAlignment);
    const std::uint32_t raw_pointer = section.raw_pointer != 0 ? section.raw_pointer : next_raw;
    if (section.raw_pointer == 0) next_raw = raw_pointer + raw_size;
    Bytes entry(8, 0);
    std::copy_n(section.name.begin(), std::min<std::size_t>(8, section.name.size()), entry.begin());
    Put32(entry, section.virtual_size != 0 ? section.virtual_size
                                           : static_cast<std::uint32_t>(section.data.size()));
    Put32(entry, section.virtual_address);
    Put32(entry, raw_size);
    Put32(entry, raw_pointer);
    Put32(entry, 0);  // PointerToRelocations
    Put32(entry, 0);  // PointerToLinenumbers
    Put16(entry, 0);  // NumberOfRelocations
    Put16(entry, 0);  // NumberOfLinenumbers
    Put32(entry, section.characteristics);
    StoreBytes(image, table, entry);
    table += 40;
    Bytes raw = section.data;
    raw.resize(std::max<std::size_t>(raw.size(), std::min<std::size_t>(raw_size, 1u << 24)), 0);
    StoreBytes(image, raw_pointer, raw);
  }

  for (const auto& [offset, bytes] : patches_) StoreBytes(image, offset, bytes);
  if (truncate_at_ >= 0) image.resize(static_cast<std::size_t>(truncate_at_), 0);
  return image;
}

}  // namespace tarvil::test
