// Reading the PE headers of a file and the layout choice by Magic.
#pragma once

#include <cstdint>
#include <optional>

#include "pe/pe_records.h"
#include "pe/section_table.h"
#include "platform/byte_view.h"

namespace platform {

enum class OptionalHeaderLayout { kPe32, kPe32Plus };

// The layout an image is read in when its Magic is neither PE32's (0x10b) nor PE32+'s (0x20b).
// It belongs to the view: the report programs read such an image in their own word size, the
// scan reads it as PE32+ whatever its own, so that one build reads every image alike.
struct LayoutRule {
  OptionalHeaderLayout unknown_magic;
};

// The report programs' rule: the word size of this build.
inline constexpr LayoutRule kBuildWordSizeRule{sizeof(void*) == 8 ? OptionalHeaderLayout::kPe32Plus
                                                                  : OptionalHeaderLayout::kPe32};

// The layout an image's Magic declares: PE32 for 0x10b, PE32+ for 0x20b, and the rule's layout
// for any other value. The one place where that choice is made.
[[nodiscard]] OptionalHeaderLayout LayoutForMagic(WORD magic, LayoutRule rule = kBuildWordSizeRule);

// Where the headers of a PE image lie in its file, and the fields that place them.
struct PeHeaders {
  WORD dos_magic = 0;           // e_magic: "MZ" in an image
  std::uint64_t nt_offset = 0;  // e_lfanew: the "PE\0\0" signature
  DWORD signature = 0;
  IMAGE_FILE_HEADER file_header{};
  std::uint64_t optional_header_offset = 0;  // nt_offset + 24
  WORD magic = 0;                            // zero when the file ends before it
  OptionalHeaderLayout layout = OptionalHeaderLayout::kPe32;
  std::uint64_t section_table_offset = 0;  // optional header + SizeOfOptionalHeader
};

// The one header reader: the fields as the file gives them, unchecked, whatever lies past the end
// of the file reading as zero, and the layout chosen by `rule`. The import list reads the headers
// so and names what is wrong with them itself.
[[nodiscard]] PeHeaders ReadPeHeaders(ByteView file, LayoutRule rule = kBuildWordSizeRule);

// The test shared by the image mapping and the resource loader: at least 64 bytes, "MZ" at the
// start, and "PE\0\0" at e_lfanew with the signature and the 20-byte file header inside the file.
[[nodiscard]] std::optional<PeHeaders> FindPeHeaders(ByteView file,
                                                     LayoutRule rule = kBuildWordSizeRule);

// An image's frame, read once per file and handed to every reader of it: the headers, the
// section table (read once here: the digest pass's ranges, the RVA conversions, the section
// listing and the overlay take its entries from here), and the offset of the optional header's
// CheckSum (the same in both layouts) where the file reaches its Magic.
struct ImageFrame {
  PeHeaders headers;
  SectionTable sections;
  std::optional<std::uint64_t> checksum_offset;
};

// The frame of an image whose headers are `headers` (ReadPeHeaders or FindPeHeaders of `file`).
[[nodiscard]] ImageFrame ReadImageFrame(ByteView file, const PeHeaders& headers);
// The frame over ReadPeHeaders' headers, unchecked as they are.
[[nodiscard]] ImageFrame ReadImageFrame(ByteView file, LayoutRule rule = kBuildWordSizeRule);

// FindPeHeaders' test, and the frame of the image that passes it.
[[nodiscard]] std::optional<ImageFrame> FindImageFrame(ByteView file,
                                                       LayoutRule rule = kBuildWordSizeRule);

// The data directory's entries, read in one place with two rules side by side, since the format
// gives two: the report's import list and the image-help calls read an entry whatever
// NumberOfRvaAndSizes says, the loader and the scan's fact readers only the entries it declares.
//
// The file offset of data directory entry `index` (0..15) in the headers' layout.
[[nodiscard]] std::uint64_t DataDirectoryOffset(const PeHeaders& headers, unsigned index);
// Data directory entry `index` (0..15) in the headers' layout; zero past the end of the file.
[[nodiscard]] IMAGE_DATA_DIRECTORY ReadDataDirectory(ByteView file, const PeHeaders& headers,
                                                     unsigned index);
// Entry `index` in the headers' layout; none when the optional header declares fewer entries
// (NumberOfRvaAndSizes: the format and the loader read nothing past them) or when the entry's
// eight bytes are not all in the file.
[[nodiscard]] std::optional<IMAGE_DATA_DIRECTORY> DeclaredDataDirectory(ByteView file,
                                                                        const PeHeaders& headers,
                                                                        unsigned index);

}  // namespace platform
