// What the directory readers share: an entry as the loader takes it, the image base, virtual
// addresses as RVAs, and strings read where they lie.
#pragma once

#include <cstdint>
#include <optional>

#include "pe/pe_layout.h"
#include "pe/pe_records.h"
#include "pe/rva_conversion.h"
#include "platform/byte_view.h"

namespace tarvil {

// Data directory entry `index` of the optional header in `layout`, as the loader takes it: none
// when the header does not declare it (DeclaredDataDirectory) or its VirtualAddress is zero.
[[nodiscard]] std::optional<platform::IMAGE_DATA_DIRECTORY> LoaderDataDirectory(
    platform::ByteView file, const platform::PeHeaders& headers, unsigned index);

// Where a directory's fixed record of `size` bytes at `rva` lies: its file offset when a section
// (or the headers) holds the RVA, and whether all of it is in the file.
struct DirectoryRecord {
  std::optional<std::uint64_t> offset;
  bool whole = false;
};
[[nodiscard]] DirectoryRecord FindDirectoryRecord(platform::ByteView file,
                                                  const platform::LoaderSections& sections,
                                                  std::uint32_t rva, std::uint64_t size);

// The optional header's ImageBase in `layout`.
[[nodiscard]] platform::ULONGLONG ImageBaseOf(platform::ByteView file,
                                              const platform::PeHeaders& headers);

// The RVA of a virtual address in an image loaded at `image_base`: none for an address below the
// base or 4 GiB or more above it, which no RVA can name.
[[nodiscard]] std::optional<std::uint32_t> VirtualAddressToRva(platform::ULONGLONG address,
                                                               platform::ULONGLONG image_base);

// The bytes of the zero-terminated 8-bit string at `offset`, up to its terminator, the end of the
// file or `limit` bytes, whichever comes first; none when the offset is none or lies at or past
// the end of the file.
[[nodiscard]] std::optional<platform::ByteView> StringAt(platform::ByteView file,
                                                         std::optional<std::uint64_t> offset,
                                                         std::uint64_t limit);

// How many entries of `width` bytes at `offset` lie wholly inside the file.
[[nodiscard]] std::uint64_t EntriesInFile(platform::ByteView file, std::uint64_t offset,
                                          std::uint64_t width);

}  // namespace tarvil
