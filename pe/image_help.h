// MapAndLoad, UnMapAndLoad, GetImageConfigInformation and LOADED_IMAGE over a read-only view.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "pe/pe_layout.h"
#include "pe/pe_records.h"
#include "platform/byte_view.h"
#include "platform/file_mapping.h"
#include "platform/files.h"
#include "platform/win_error.h"
#include "platform/win_types.h"

namespace platform {

// The loaded-image record. Where Windows hands out pointers into the mapped image, this record
// holds the view and offsets into it under the same names. All zero (no mapping, an empty view,
// zero fields) whenever nothing is mapped.
struct LOADED_IMAGE {
  std::optional<FileMapping> Mapping;  // owns the file's bytes when they come from a file
  ByteView MappedAddress;              // the whole file
  std::uint64_t FileHeader = 0;        // the NT headers: "PE\0\0", file header, optional header
  ULONG NumberOfSections = 0;
  std::uint64_t Sections = 0;  // the first section table entry
  BOOLEAN fSystemImage = 0;
  BOOLEAN fDOSImage = 0;
  ULONG SizeOfImage = 0;  // the size of the file in bytes
};

// Maps the file named by the 8-bit `ImageName` read-only and fills `LoadedImage`. The DLL search
// path and the ".dll" default are not supported (DllPath must be null, DotDll false) and the map
// is always read-only. On failure the record is left all zero and the result is the Windows code:
// 2 missing file, 3 missing directory, 5 no access or not a regular file, 193 not a PE image.
[[nodiscard]] DWORD MapAndLoad(const char* ImageName, const char* DllPath,
                               LOADED_IMAGE& LoadedImage, bool DotDll, bool ReadOnly);

// Fills `LoadedImage` from bytes already in hand (tests and fuzzing feed memory this way); the
// bytes must outlive the record. Same acceptance test as MapAndLoad; false leaves it all zero.
[[nodiscard]] bool LoadFromView(ByteView bytes, LOADED_IMAGE& LoadedImage);
// The same for bytes whose frame the caller found (FindImageFrame), which passed that test.
void LoadFromView(ByteView bytes, const ImageFrame& frame, LOADED_IMAGE& LoadedImage);

// Releases the mapping and leaves the record all zero; harmless on an empty record.
bool UnMapAndLoad(LOADED_IMAGE& LoadedImage);

// The load configuration record in the layout the image declares.
using IMAGE_LOAD_CONFIG_DIRECTORY =
    std::variant<IMAGE_LOAD_CONFIG_DIRECTORY32, IMAGE_LOAD_CONFIG_DIRECTORY64>;

// Finds the image's load configuration through data directory entry 10 and copies it into
// `ImageConfigInformation`, in the image's own layout (`rule` deciding for an unknown Magic):
// the record is zeroed, then min(record size, the structure's Size field, bytes left in the
// file) bytes are copied. False when nothing is mapped, the entry is empty, no section holds its
// RVA, or fewer than 4 bytes of it are in the file.
[[nodiscard]] bool GetImageConfigInformation(const LOADED_IMAGE& LoadedImage,
                                             IMAGE_LOAD_CONFIG_DIRECTORY& ImageConfigInformation,
                                             LayoutRule rule = kBuildWordSizeRule);
// The same over the image's frame, found once by the caller in the record's bytes with its rule.
[[nodiscard]] bool GetImageConfigInformation(const LOADED_IMAGE& LoadedImage,
                                             const ImageFrame& frame,
                                             IMAGE_LOAD_CONFIG_DIRECTORY& ImageConfigInformation);

}  // namespace platform
