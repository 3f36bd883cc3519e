// Finding the PE headers, choosing the layout, and mapping RVAs through the section table.
#include "pe/pe_layout.h"

#include <algorithm>
#include <cstddef>

namespace platform {

OptionalHeaderLayout LayoutForMagic(WORD magic) {
  if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) return OptionalHeaderLayout::kPe32;
  if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) return OptionalHeaderLayout::kPe32Plus;
  return sizeof(void*) == 8 ? OptionalHeaderLayout::kPe32Plus : OptionalHeaderLayout::kPe32;
}

std::optional<PeHeaders> FindPeHeaders(ByteView file) {
  if (file.Size() < sizeof(IMAGE_DOS_HEADER)) return std::nullopt;
  if (file.U16(offsetof(IMAGE_DOS_HEADER, e_magic)) != IMAGE_DOS_SIGNATURE) return std::nullopt;
  PeHeaders headers;
  headers.nt_offset = file.U32(offsetof(IMAGE_DOS_HEADER, e_lfanew));
  if (!file.Contains(headers.nt_offset, 4 + sizeof(IMAGE_FILE_HEADER))) return std::nullopt;
  if (file.U32(headers.nt_offset) != IMAGE_NT_SIGNATURE) return std::nullopt;
  headers.file_header = file.Read<IMAGE_FILE_HEADER>(headers.nt_offset + 4);
  headers.optional_header_offset = headers.nt_offset + 4 + sizeof(IMAGE_FILE_HEADER);
  headers.magic = file.U16(headers.optional_header_offset);
  headers.layout = LayoutForMagic(headers.magic);
  headers.section_table_offset =
      headers.optional_header_offset + headers.file_header.SizeOfOptionalHeader;
  return headers;
}

IMAGE_DATA_DIRECTORY ReadDataDirectory(ByteView file, const PeHeaders& headers, unsigned index) {
  const std::uint64_t directories = headers.layout == OptionalHeaderLayout::kPe32
                                        ? offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory)
                                        : offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);
  return file.Read<IMAGE_DATA_DIRECTORY>(headers.optional_header_offset + directories +
                                         std::uint64_t{index} * sizeof(IMAGE_DATA_DIRECTORY));
}

LoaderSections::LoaderSections(ByteView file, const PeHeaders& headers) {
  const std::uint64_t count = headers.file_header.NumberOfSections;
  for (std::uint64_t index = 0; index < count; ++index) {
    const std::uint64_t entry = headers.section_table_offset + index * sizeof(IMAGE_SECTION_HEADER);
    if (entry >= file.Size()) break;  // every later entry reads as zero and covers nothing
    const auto section = file.Read<IMAGE_SECTION_HEADER>(entry);
    const std::uint64_t extent = std::max(section.VirtualSize, section.SizeOfRawData);
    if (extent == 0) continue;
    ranges_.push_back({section.VirtualAddress, std::uint64_t{section.VirtualAddress} + extent,
                       section.PointerToRawData});
  }
}

std::optional<std::uint64_t> LoaderSections::RvaToFileOffset(std::uint32_t rva) const {
  for (const Range& range : ranges_) {
    if (range.virtual_address <= rva && rva < range.end) {
      return rva - range.virtual_address + range.raw_pointer;
    }
  }
  return std::nullopt;
}

}  // namespace platform
