// Finding the PE headers in a file, the layout choice by Magic, and loader-style RVA mapping.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pe/pe_records.h"
#include "platform/byte_view.h"

namespace platform {

enum class OptionalHeaderLayout { kPe32, kPe32Plus };

// The layout an image's Magic declares: PE32 for 0x10b, PE32+ for 0x20b, and the word size of
// this build for any other value. The one place where that choice is made.
[[nodiscard]] OptionalHeaderLayout LayoutForMagic(WORD magic);

// Where the headers of a PE image lie in its file.
struct PeHeaders {
  std::uint64_t nt_offset = 0;  // e_lfanew: the "PE\0\0" signature
  IMAGE_FILE_HEADER file_header{};
  std::uint64_t optional_header_offset = 0;  // nt_offset + 24
  WORD magic = 0;                            // zero when the file ends before it
  OptionalHeaderLayout layout = OptionalHeaderLayout::kPe32;
  std::uint64_t section_table_offset = 0;  // optional header + SizeOfOptionalHeader
};

// The test shared by the image mapping and the resource loader: at least 64 bytes, "MZ" at the
// start, and "PE\0\0" at e_lfanew with the signature and the 20-byte file header inside the file.
[[nodiscard]] std::optional<PeHeaders> FindPeHeaders(ByteView file);

// Data directory entry `index` (0..15) in the image's own layout; zero past the end of the file.
[[nodiscard]] IMAGE_DATA_DIRECTORY ReadDataDirectory(ByteView file, const PeHeaders& headers,
                                                     unsigned index);

// The section table as the loader sees it: the entries that lie (at least partly) inside the
// file, in table order. Entries past the end of the file would read as zero and map nothing.
class LoaderSections {
 public:
  LoaderSections(ByteView file, const PeHeaders& headers);

  // The file offset of `rva`: the first section with VirtualAddress <= rva < VirtualAddress +
  // max(VirtualSize, SizeOfRawData) gives rva - VirtualAddress + PointerToRawData. None when no
  // section covers it.
  [[nodiscard]] std::optional<std::uint64_t> RvaToFileOffset(std::uint32_t rva) const;

 private:
  struct Range {
    std::uint64_t virtual_address;
    std::uint64_t end;
    std::uint64_t raw_pointer;
  };
  std::vector<Range> ranges_;
};

}  // namespace platform
