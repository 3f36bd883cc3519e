// PeImageBuilder: laying out the headers, the section table and the raw data.
#include "tests/support/pe_image_builder.h"

#include <algorithm>

namespace tarvil::test {
namespace {

constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::uint32_t kSectionAlignment = 0x1000;

std::uint32_t AlignUp(std::uint32_t value, std::uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

void StoreBytes(Bytes& image, std::uint64_t offset, const Bytes& bytes) {
  if (image.size() < offset + bytes.size()) image.resize(offset + bytes.size(), 0);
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
  Optional16(2, 0x000e);   // linker version 14.0
  Optional32(16, 0x1000);  // AddressOfEntryPoint
  Optional32(20, 0x1000);  // BaseOfCode
  if (pe32_plus) {
    Optional64(24, 0x140000000ull);  // ImageBase
  } else {
    Optional32(28, 0x00400000);  // ImageBase
  }
  Optional32(32, kSectionAlignment);
  Optional32(36, kFileAlignment);
  Optional16(40, 6);      // MajorOperatingSystemVersion
  Optional16(48, 6);      // MajorSubsystemVersion
  Optional32(60, 0x400);  // SizeOfHeaders
  Optional16(68, 3);      // Subsystem: console
  if (pe32_plus) {
    Optional64(72, 0x100000);
    Optional64(80, 0x1000);
    Optional64(88, 0x100000);
    Optional64(96, 0x1000);
    Optional32(108, 16);
  } else {
    Optional32(72, 0x100000);
    Optional32(76, 0x1000);
    Optional32(80, 0x100000);
    Optional32(84, 0x1000);
    Optional32(92, 16);
  }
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

PeImageBuilder& PeImageBuilder::Optional16(std::uint32_t offset, std::uint16_t value) {
  StoreBytes(optional_header_, offset, LittleEndian(value, 2));
  return *this;
}
PeImageBuilder& PeImageBuilder::Optional32(std::uint32_t offset, std::uint32_t value) {
  StoreBytes(optional_header_, offset, LittleEndian(value, 4));
  return *this;
}
PeImageBuilder& PeImageBuilder::Optional64(std::uint32_t offset, std::uint64_t value) {
  StoreBytes(optional_header_, offset, LittleEndian(value, 8));
  return *this;
}

PeImageBuilder& PeImageBuilder::DataDirectory(unsigned index, std::uint32_t virtual_address,
                                              std::uint32_t size) {
  const std::uint32_t directories = pe32_plus_ ? 112 : 96;
  Optional32(directories + index * 8, virtual_address);
  return Optional32(directories + index * 8 + 4, size);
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
