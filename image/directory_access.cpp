// The data directory as the loader takes it, the image base, and strings in place.
#include "image/directory_access.h"

#include <cstddef>

#include "pe/pe_layout.h"

namespace tarvil {

std::optional<platform::IMAGE_DATA_DIRECTORY> LoaderDataDirectory(
    platform::ByteView file, const platform::PeHeaders& headers, unsigned index) {
  const std::optional<platform::IMAGE_DATA_DIRECTORY> entry =
      platform::DeclaredDataDirectory(file, headers, index);
  // The loader takes an entry whose VirtualAddress is zero for no directory, whatever its Size.
  if (!entry || entry->VirtualAddress == 0) return std::nullopt;
  return entry;
}

DirectoryRecord FindDirectoryRecord(platform::ByteView file,
                                    const platform::LoaderSections& sections, std::uint32_t rva,
                                    std::uint64_t size) {
  DirectoryRecord record;
  record.offset = sections.LoadedImageRvaToFileOffset(rva);
  record.whole = record.offset && file.Contains(*record.offset, size);
  return record;
}

platform::ULONGLONG ImageBaseOf(platform::ByteView file, const platform::PeHeaders& headers) {
  if (headers.layout == platform::OptionalHeaderLayout::kPe32) {
    return file.U32(headers.optional_header_offset +
                    offsetof(platform::IMAGE_OPTIONAL_HEADER32, ImageBase));
  }
  return file.U64(headers.optional_header_offset +
                  offsetof(platform::IMAGE_OPTIONAL_HEADER64, ImageBase));
}

std::optional<std::uint32_t> VirtualAddressToRva(platform::ULONGLONG address,
                                                 platform::ULONGLONG image_base) {
  if (address < image_base || address - image_base > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(address - image_base);
}

std::optional<platform::ByteView> StringAt(platform::ByteView file,
                                           std::optional<std::uint64_t> offset,
                                           std::uint64_t limit) {
  if (!offset || *offset >= file.Size()) return std::nullopt;
  return file.Sub(*offset, file.CStringLength(*offset, limit));
}

std::uint64_t EntriesInFile(platform::ByteView file, std::uint64_t offset, std::uint64_t width) {
  if (!file.Contains(offset, width)) return 0;
  return (file.Size() - offset - width) / width + 1;
}

}  // namespace tarvil
