// Reading a declared data directory entry.
#include "image/declared_directory.h"

#include <cstddef>
#include <cstdint>

namespace tarvil {

std::optional<platform::IMAGE_DATA_DIRECTORY> DeclaredDataDirectory(
    platform::ByteView file, const platform::PeHeaders& headers,
    platform::OptionalHeaderLayout layout, unsigned index) {
  const bool pe32 = layout == platform::OptionalHeaderLayout::kPe32;
  const std::uint64_t count_offset =
      headers.optional_header_offset +
      (pe32 ? offsetof(platform::IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes)
            : offsetof(platform::IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes));
  if (!file.Contains(count_offset, 4) || index >= file.U32(count_offset)) return std::nullopt;
  const std::uint64_t entry_offset =
      headers.optional_header_offset +
      (pe32 ? offsetof(platform::IMAGE_OPTIONAL_HEADER32, DataDirectory)
            : offsetof(platform::IMAGE_OPTIONAL_HEADER64, DataDirectory)) +
      std::uint64_t{index} * sizeof(platform::IMAGE_DATA_DIRECTORY);
  if (!file.Contains(entry_offset, sizeof(platform::IMAGE_DATA_DIRECTORY))) return std::nullopt;
  platform::PeHeaders in_layout = headers;
  in_layout.layout = layout;
  return platform::ReadDataDirectory(file, in_layout, index);
}

}  // namespace tarvil
