// The header walk: the loaded-image facts, the file header and the optional header, as typed facts.
#pragma once

#include <cstdint>

#include "pe/image_help.h"
#include "pe/pe_layout.h"
#include "pe/pe_records.h"
#include "pe/record_fields.h"

namespace tarvil {

// The facts of the loaded-image record, with the Signature of the NT headers it points to.
struct LoadedImageFacts {
  platform::DWORD Signature = 0;
  platform::BOOLEAN fSystemImage = 0;
  platform::BOOLEAN fDOSImage = 0;
  platform::ULONG SizeOfImage = 0;
};

// The optional header's fields, the same for both layouts. The 64-bit fields of PE32+ are held
// whole; in PE32 they are 32-bit values widened.
struct OptionalHeaderFields {
  platform::OptionalHeaderLayout layout = platform::OptionalHeaderLayout::kPe32;  // read in
  platform::WORD Magic = 0;
  std::uint8_t MajorLinkerVersion = 0;
  std::uint8_t MinorLinkerVersion = 0;
  platform::DWORD SizeOfCode = 0;
  platform::DWORD SizeOfInitializedData = 0;
  platform::DWORD SizeOfUninitializedData = 0;
  platform::DWORD AddressOfEntryPoint = 0;
  platform::DWORD BaseOfCode = 0;
  platform::DWORD BaseOfData = 0;  // PE32+ has none: the low half of ImageBase stands in its place
  std::uint64_t ImageBase = 0;
  platform::DWORD SectionAlignment = 0;
  platform::DWORD FileAlignment = 0;
  platform::WORD MajorOperatingSystemVersion = 0;
  platform::WORD MinorOperatingSystemVersion = 0;
  platform::WORD MajorImageVersion = 0;
  platform::WORD MinorImageVersion = 0;
  platform::WORD MajorSubsystemVersion = 0;
  platform::WORD MinorSubsystemVersion = 0;
  platform::DWORD Win32VersionValue = 0;
  platform::DWORD SizeOfImage = 0;
  platform::DWORD SizeOfHeaders = 0;
  platform::DWORD CheckSum = 0;
  platform::WORD Subsystem = 0;
  platform::WORD DllCharacteristics = 0;
  std::uint64_t SizeOfStackReserve = 0;
  std::uint64_t SizeOfStackCommit = 0;
  std::uint64_t SizeOfHeapReserve = 0;
  std::uint64_t SizeOfHeapCommit = 0;
  platform::DWORD LoaderFlags = 0;
  platform::DWORD NumberOfRvaAndSizes = 0;
  // All 16 entries, whatever NumberOfRvaAndSizes claims.
  platform::IMAGE_DATA_DIRECTORY DataDirectory[platform::IMAGE_NUMBEROF_DIRECTORY_ENTRIES] = {};
};

// The fields of both layouts in header order, each copied from the field of the same name
// (BaseOfData from PE32 alone); the data directory apart.
inline constexpr platform::RecordField kOptionalHeaderFields[] = {
    TARVIL_RECORD_FIELD(OptionalHeaderFields, Magic),
    TARVIL_RECORD_FIELD(OptionalHeaderFields, MajorLinkerVersion),
    TARVIL_RECORD_FIELD(OptionalHeaderFields, MinorLinkerVersion),
    TARVIL_RECORD_FIELD(OptionalHeaderFields, SizeOfCode),
    TARVIL_RECORD_FIELD(OptionalHeaderFields, SizeOfInitializedData),
    TARVIL_RECORD_FIELD(OptionalHeaderFields, SizeOfUninitializedData),
    TARVIL_RECORD_FIELD(OptionalHeaderFields, AddressOfEntryPoint),
    TARVIL_RECORD_FIELD(OptionalHeaderFields, BaseOfCode),
    TARVIL_RECORD_FIELD(OptionalHeaderFields, BaseOfData),
    TARVIL_RECORD_FIELD(OptionalHeaderFields, ImageBase),
    TARVIL_RECORD_FIELD(OptionalHeaderFields, SectionAlignment),
    TARVIL_RECORD_FIELD(OptionalHeaderFields, FileAlignment),
    TARVIL_RECORD_FIELD(OptionalHeaderFields, MajorOperatingSystemVersion),
    TARVIL_RECORD_FIELD(OptionalHeaderFields, MinorOperatingSystemVersion),
    TARVIL_RECORD_FIELD(OptionalHeaderFields, MajorImageVersion),
    TARVIL_RECORD_FIELD(OptionalHeaderFields, MinorImageVersion),
    TARVIL_RECORD_FIELD(OptionalHeaderFields, MajorSubsystemVersion),
    TARVIL_RECORD_FIELD(OptionalHeaderFields, MinorSubsystemVersion),
    TARVIL_RECORD_FIELD(OptionalHeaderFields, Win32VersionValue),
    TARVIL_RECORD_FIELD(OptionalHeaderFields, SizeOfImage),
    TARVIL_RECORD_FIELD(OptionalHeaderFields, SizeOfHeaders),
    TARVIL_RECORD_FIELD(OptionalHeaderFields, CheckSum),
    TARVIL_RECORD_FIELD(OptionalHeaderFields, Subsystem),
    TARVIL_RECORD_FIELD(OptionalHeaderFields, DllCharacteristics),
    TARVIL_RECORD_FIELD(OptionalHeaderFields, SizeOfStackReserve),
    TARVIL_RECORD_FIELD(OptionalHeaderFields, SizeOfStackCommit),
    TARVIL_RECORD_FIELD(OptionalHeaderFields, SizeOfHeapReserve),
    TARVIL_RECORD_FIELD(OptionalHeaderFields, SizeOfHeapCommit),
    TARVIL_RECORD_FIELD(OptionalHeaderFields, LoaderFlags),
    TARVIL_RECORD_FIELD(OptionalHeaderFields, NumberOfRvaAndSizes),
};
static_assert(platform::InRecordOrder(kOptionalHeaderFields, sizeof(OptionalHeaderFields)));

// Receives the headers in file order; each call returns false when the visitor wants no more.
class HeaderVisitor {
 public:
  HeaderVisitor() = default;
  HeaderVisitor(const HeaderVisitor&) = delete;
  HeaderVisitor& operator=(const HeaderVisitor&) = delete;
  virtual bool OnLoadedImage(const LoadedImageFacts& facts) = 0;
  virtual bool OnFileHeader(const platform::IMAGE_FILE_HEADER& header) = 0;
  virtual bool OnOptionalHeader(const OptionalHeaderFields& header) = 0;

 protected:
  ~HeaderVisitor() = default;
};

// Reads the headers of the mapped `image`, the optional header in the layout its Magic names
// (`rule` deciding for any other Magic); nothing when nothing is mapped.
void WalkHeaders(const platform::LOADED_IMAGE& image, platform::LayoutRule rule,
                 HeaderVisitor& visitor);

}  // namespace tarvil
