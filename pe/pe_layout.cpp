// Reading the PE headers and choosing the layout.
#include "pe/pe_layout.h"

#include <cstddef>

namespace platform {

OptionalHeaderLayout LayoutForMagic(WORD magic, LayoutRule rule) {
  if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) return OptionalHeaderLayout::kPe32;
  if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) return OptionalHeaderLayout::kPe32Plus;
  return rule.unknown_magic;
}

PeHeaders ReadPeHeaders(ByteView file, LayoutRule rule) {
  PeHeaders headers;
  headers.dos_magic = file.U16(offsetof(IMAGE_DOS_HEADER, e_magic));
  headers.nt_offset = file.U32(offsetof(IMAGE_DOS_HEADER, e_lfanew));  // widened: sums cannot wrap
  headers.signature = file.U32(headers.nt_offset);
  headers.file_header = file.Read<IMAGE_FILE_HEADER>(headers.nt_offset + 4);
  headers.optional_header_offset = headers.nt_offset + 4 + sizeof(IMAGE_FILE_HEADER);
  headers.magic = file.U16(headers.optional_header_offset);
  headers.layout = LayoutForMagic(headers.magic, rule);
  headers.section_table_offset =
      headers.optional_header_offset + headers.file_header.SizeOfOptionalHeader;
  return headers;
}

std::optional<PeHeaders> FindPeHeaders(ByteView file, LayoutRule rule) {
  if (file.Size() < sizeof(IMAGE_DOS_HEADER)) return std::nullopt;
  const PeHeaders headers = ReadPeHeaders(file, rule);
  if (headers.dos_magic != IMAGE_DOS_SIGNATURE) return std::nullopt;
  if (!file.Contains(headers.nt_offset, 4 + sizeof(IMAGE_FILE_HEADER))) return std::nullopt;
  if (headers.signature != IMAGE_NT_SIGNATURE) return std::nullopt;
  return headers;
}

ImageFrame ReadImageFrame(ByteView file, const PeHeaders& headers) {
  static_assert(offsetof(IMAGE_OPTIONAL_HEADER32, CheckSum) ==
                offsetof(IMAGE_OPTIONAL_HEADER64, CheckSum));
  ImageFrame frame{
      headers,
      SectionTable(file, headers.section_table_offset, headers.file_header.NumberOfSections),
      std::nullopt};
  if (headers.magic != 0) {
    frame.checksum_offset =
        headers.optional_header_offset + offsetof(IMAGE_OPTIONAL_HEADER32, CheckSum);
  }
  return frame;
}

ImageFrame ReadImageFrame(ByteView file, LayoutRule rule) {
  return ReadImageFrame(file, ReadPeHeaders(file, rule));
}

std::optional<ImageFrame> FindImageFrame(ByteView file, LayoutRule rule) {
  const std::optional<PeHeaders> headers = FindPeHeaders(file, rule);
  if (!headers) return std::nullopt;
  return ReadImageFrame(file, *headers);
}

std::uint64_t DataDirectoryOffset(const PeHeaders& headers, unsigned index) {
  const std::uint64_t directories = headers.layout == OptionalHeaderLayout::kPe32
                                        ? offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory)
                                        : offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);
  return headers.optional_header_offset + directories +
         std::uint64_t{index} * sizeof(IMAGE_DATA_DIRECTORY);
}

IMAGE_DATA_DIRECTORY ReadDataDirectory(ByteView file, const PeHeaders& headers, unsigned index) {
  return file.Read<IMAGE_DATA_DIRECTORY>(DataDirectoryOffset(headers, index));
}

std::optional<IMAGE_DATA_DIRECTORY> DeclaredDataDirectory(ByteView file, const PeHeaders& headers,
                                                          unsigned index) {
  const std::uint64_t count_offset = headers.optional_header_offset +
                                     (headers.layout == OptionalHeaderLayout::kPe32
                                          ? offsetof(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes)
                                          : offsetof(IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes));
  if (!file.Contains(count_offset, 4) || index >= file.U32(count_offset)) return std::nullopt;
  const std::uint64_t entry_offset = DataDirectoryOffset(headers, index);
  if (!file.Contains(entry_offset, sizeof(IMAGE_DATA_DIRECTORY))) return std::nullopt;
  return file.Read<IMAGE_DATA_DIRECTORY>(entry_offset);
}

}  // namespace platform
