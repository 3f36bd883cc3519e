// The header information text, read in the optional-header layout that the image declares.
#include "image/header_information.h"

#include <cstddef>
#include <cstdint>

#include "job/contract/table_rows.h"
#include "pe/pe_layout.h"
#include "pe/pe_records.h"

namespace tarvil {
namespace {

using platform::DWORD;
using platform::WORD;

// The texts of these tables are copied exactly as the report shows them: trailing blanks, the
// blank that follows "System file." on the next line, and the two wordings of "reversed".
constexpr ValueRow kMachineRows[] = {
    {0x014c, u"TAG_START_TEXTMachine: x86 (0x014c) TAG_END_TEXT\n"},
    {0x0200, u"TAG_START_TEXTMachine: Intel IPF (0x0200)TAG_END_TEXT\n"},
    {0x8664, u"TAG_START_TEXTMachine: x64 (0x8664)TAG_END_TEXT\n"},
};

constexpr FlagRow kFileCharacteristicsRows[] = {
    {0x0001, 0x0001,
     u"TAG_START_TEXTRelocation information is stripped from the file.TAG_END_TEXT\n"},
    {0x0002, 0x0002,
     u"TAG_START_TEXTThe file is executable (there are no unresolved external "
     u"references).TAG_END_TEXT\n"},
    {0x0004, 0x0004, u"TAG_START_TEXTLine numbers are stripped from the file.TAG_END_TEXT\n"},
    {0x0008, 0x0008, u"TAG_START_TEXTLocal symbols are stripped from file. TAG_END_TEXT\n"},
    {0x0010, 0x0010, u"TAG_START_TEXTAggressively trim the working set. TAG_END_TEXT\n"},
    {0x0020, 0x0020,
     u"TAG_START_TEXTThe application can handle addresses larger than 2 GB. TAG_END_TEXT\n"},
    {0x0080, 0x0080, u"TAG_START_TEXTBytes of the word are reversed. TAG_END_TEXT\n"},
    {0x0100, 0x0100, u"TAG_START_TEXTComputer supports 32-bit words. TAG_END_TEXT\n"},
    {0x0200, 0x0200,
     u"TAG_START_TEXTDebugging information is stored separately in a .dbg file. TAG_END_TEXT\n"},
    {0x0400, 0x0400,
     u"TAG_START_TEXTIf the image is on removable media, copy and run from the swap file. "
     u"TAG_END_TEXT\n"},
    {0x0800, 0x0800,
     u"TAG_START_TEXTIf the image is on the network, copy and run from the swap file. "
     u"TAG_END_TEXT\n"},
    {0x1000, 0x1000, u"TAG_START_TEXTSystem file.TAG_END_TEXT\n "},
    {0x2000, 0x2000, u"TAG_START_TEXTDLL file. TAG_END_TEXT\n"},
    {0x4000, 0x4000,
     u"TAG_START_TEXTFile should be run only on a uniprocessor computer. TAG_END_TEXT\n"},
    {0x8000, 0x8000, u"TAG_START_TEXTBytes of word are reversed. TAG_END_TEXT\n"},
};

constexpr ValueRow kMagicRows[] = {
    {0x107, u"TAG_START_TEXTROM, 0x107 The file is a ROM image.TAG_END_TEXT\n"},
    {0x10b, u"TAG_START_TEXTHDR, The file is an executable image.TAG_END_TEXT\n"},
    {0x20b, u"TAG_START_TEXTHDR64, 0x20b The file is an executable image. TAG_END_TEXT\n"},
};

constexpr ValueRow kSubsystemRows[] = {
    {0, u"TAG_START_TEXTUnknown subsystem.TAG_END_TEXT\n"},
    {1, u"TAG_START_TEXTNo subsystem required.TAG_END_TEXT\n"},
    {2, u"TAG_START_TEXTWindows graphical user interface (GUI) subsystem...TAG_END_TEXT\n"},
    {3, u"TAG_START_TEXTWindows character-mode user interface (CUI) subsystem.TAG_END_TEXT\n"},
    {5, u"TAG_START_TEXTOS/2 CUI subsystem.TAG_END_TEXT\n"},
    {7, u"TAG_START_TEXTPOSIX CUI subsystem.TAG_END_TEXT\n"},
    {9, u"TAG_START_TEXTWindows CE system.TAG_END_TEXT\n"},
    {14, u"TAG_START_TEXTXbox system.TAG_END_TEXT\n"},
};

constexpr FlagRow kDllCharacteristicsRows[] = {
    {0x0001, 0x0001, u"TAG_START_TEXTReservedTAG_END_TEXT\n"},
    {0x0002, 0x0002, u"TAG_START_TEXTReservedTAG_END_TEXT\n"},
    {0x0004, 0x0004, u"TAG_START_TEXTReservedTAG_END_TEXT\n"},
    {0x0008, 0x0008, u"TAG_START_TEXTReservedTAG_END_TEXT\n"},
    {0x2000, 0x2000, u"TAG_START_TEXTA WDM driver.TAG_END_TEXT\n"},
};

// The optional header fields the report shows, the same for both layouts. The 64-bit fields of
// PE32+ are held whole; in PE32 they are 32-bit values widened, which print alike.
struct OptionalHeaderFields {
  WORD Magic = 0;
  std::uint8_t MajorLinkerVersion = 0;
  std::uint8_t MinorLinkerVersion = 0;
  DWORD SizeOfCode = 0;
  DWORD SizeOfInitializedData = 0;
  DWORD SizeOfUninitializedData = 0;
  DWORD AddressOfEntryPoint = 0;
  DWORD BaseOfCode = 0;
  DWORD BaseOfData = 0;  // PE32+ has none: the low half of ImageBase stands in its place
  std::uint64_t ImageBase = 0;
  DWORD SectionAlignment = 0;
  DWORD FileAlignment = 0;
  WORD MajorOperatingSystemVersion = 0;
  WORD MinorOperatingSystemVersion = 0;
  WORD MajorImageVersion = 0;
  WORD MinorImageVersion = 0;
  WORD MajorSubsystemVersion = 0;
  WORD MinorSubsystemVersion = 0;
  DWORD Win32VersionValue = 0;
  DWORD SizeOfImage = 0;
  DWORD SizeOfHeaders = 0;
  DWORD CheckSum = 0;
  WORD Subsystem = 0;
  WORD DllCharacteristics = 0;
  std::uint64_t SizeOfStackReserve = 0;
  std::uint64_t SizeOfStackCommit = 0;
  std::uint64_t SizeOfHeapReserve = 0;
  std::uint64_t SizeOfHeapCommit = 0;
  DWORD LoaderFlags = 0;
  DWORD NumberOfRvaAndSizes = 0;
  platform::IMAGE_DATA_DIRECTORY DataDirectory[platform::IMAGE_NUMBEROF_DIRECTORY_ENTRIES] = {};
};

template <typename Header>
OptionalHeaderFields CommonFields(const Header& header) {
  OptionalHeaderFields fields;
  fields.Magic = header.Magic;
  fields.MajorLinkerVersion = header.MajorLinkerVersion;
  fields.MinorLinkerVersion = header.MinorLinkerVersion;
  fields.SizeOfCode = header.SizeOfCode;
  fields.SizeOfInitializedData = header.SizeOfInitializedData;
  fields.SizeOfUninitializedData = header.SizeOfUninitializedData;
  fields.AddressOfEntryPoint = header.AddressOfEntryPoint;
  fields.BaseOfCode = header.BaseOfCode;
  fields.ImageBase = header.ImageBase;
  fields.SectionAlignment = header.SectionAlignment;
  fields.FileAlignment = header.FileAlignment;
  fields.MajorOperatingSystemVersion = header.MajorOperatingSystemVersion;
  fields.MinorOperatingSystemVersion = header.MinorOperatingSystemVersion;
  fields.MajorImageVersion = header.MajorImageVersion;
  fields.MinorImageVersion = header.MinorImageVersion;
  fields.MajorSubsystemVersion = header.MajorSubsystemVersion;
  fields.MinorSubsystemVersion = header.MinorSubsystemVersion;
  fields.Win32VersionValue = header.Win32VersionValue;
  fields.SizeOfImage = header.SizeOfImage;
  fields.SizeOfHeaders = header.SizeOfHeaders;
  fields.CheckSum = header.CheckSum;
  fields.Subsystem = header.Subsystem;
  fields.DllCharacteristics = header.DllCharacteristics;
  fields.SizeOfStackReserve = header.SizeOfStackReserve;
  fields.SizeOfStackCommit = header.SizeOfStackCommit;
  fields.SizeOfHeapReserve = header.SizeOfHeapReserve;
  fields.SizeOfHeapCommit = header.SizeOfHeapCommit;
  fields.LoaderFlags = header.LoaderFlags;
  fields.NumberOfRvaAndSizes = header.NumberOfRvaAndSizes;
  // All 16 entries, whatever NumberOfRvaAndSizes claims.
  for (unsigned index = 0; index < platform::IMAGE_NUMBEROF_DIRECTORY_ENTRIES; ++index) {
    fields.DataDirectory[index] = header.DataDirectory[index];
  }
  return fields;
}

OptionalHeaderFields ReadOptionalHeader(platform::ByteView file, std::uint64_t offset) {
  const WORD magic = file.U16(offset);
  if (platform::LayoutForMagic(magic) == platform::OptionalHeaderLayout::kPe32) {
    const auto header = file.Read<platform::IMAGE_OPTIONAL_HEADER32>(offset);
    OptionalHeaderFields fields = CommonFields(header);
    fields.BaseOfData = header.BaseOfData;
    return fields;
  }
  const auto header = file.Read<platform::IMAGE_OPTIONAL_HEADER64>(offset);
  OptionalHeaderFields fields = CommonFields(header);
  fields.BaseOfData = static_cast<DWORD>(header.ImageBase & 0xFFFFFFFFu);
  return fields;
}

bool AppendRow(ReportText& report, const ValueRow* row) {
  return row == nullptr || AppendLine(report, row->line);
}

bool AppendFileHeader(ReportText& report, const platform::LOADED_IMAGE& image) {
  const platform::ByteView file = image.MappedAddress;
  const auto file_header = file.Read<platform::IMAGE_FILE_HEADER>(image.FileHeader + 4);
  return AppendLine(report, u"TAG_START_TEXTSignature: %08XTAG_END_TEXT\n",
                    file.U32(image.FileHeader)) &&
         AppendLine(report, u"TAG_START_TEXTIs System Image: %dTAG_END_TEXT\n",
                    image.fSystemImage) &&
         AppendLine(report, u"TAG_START_TEXTIs DOS Image: %dTAG_END_TEXT\n", image.fDOSImage) &&
         AppendLine(report, u"TAG_START_TEXTSize Of Image: %d bytesTAG_END_TEXT\n",
                    static_cast<std::int32_t>(image.SizeOfImage)) &&
         AppendRow(report, FindRow(file_header.Machine, kMachineRows)) &&
         AppendLine(report, u"TAG_START_TEXTNumberOfSections: %08XTAG_END_TEXT\n",
                    file_header.NumberOfSections) &&
         AppendLine(report, u"TAG_START_TEXTTimeDateStamp: %08XTAG_END_TEXT\n",
                    file_header.TimeDateStamp) &&
         AppendLine(report, u"TAG_START_TEXTPointerToSymbolTable: %08XTAG_END_TEXT\n",
                    file_header.PointerToSymbolTable) &&
         AppendLine(report, u"TAG_START_TEXTNumberOfSymbols: %08XTAG_END_TEXT\n",
                    file_header.NumberOfSymbols) &&
         AppendLine(report, u"TAG_START_TEXTSizeOfOptionalHeader: %08XTAG_END_TEXT\n",
                    file_header.SizeOfOptionalHeader) &&
         AppendLine(report, u"TAG_START_TITLECharacteristics information:TAG_END_TITLE\n") &&
         AppendSetFlags(report, file_header.Characteristics, kFileCharacteristicsRows);
}

bool AppendOptionalHeader(ReportText& report, const OptionalHeaderFields& h) {
  // BaseOfData prints before AddressOfEntryPoint, not in header order.
  const bool fields_shown =
      AppendLine(report, u"TAG_START_TITLEMagic:TAG_END_TITLE\n") &&
      AppendRow(report, FindRow(h.Magic, kMagicRows)) &&
      AppendLine(report, u"TAG_START_TEXTMajorLinkerVersion: %08XTAG_END_TEXT\n",
                 h.MajorLinkerVersion) &&
      AppendLine(report, u"TAG_START_TEXTMinorLinkerVersion: %08XTAG_END_TEXT\n",
                 h.MinorLinkerVersion) &&
      AppendLine(report, u"TAG_START_TEXTSizeOfCode: %08XTAG_END_TEXT\n", h.SizeOfCode) &&
      AppendLine(report, u"TAG_START_TEXTSizeOfInitializedData: %08XTAG_END_TEXT\n",
                 h.SizeOfInitializedData) &&
      AppendLine(report, u"TAG_START_TEXTSizeOfUninitializedData: %08XTAG_END_TEXT\n",
                 h.SizeOfUninitializedData) &&
      AppendLine(report, u"TAG_START_TEXTBaseOfData: %08XTAG_END_TEXT\n", h.BaseOfData) &&
      AppendLine(report, u"TAG_START_TEXTAddressOfEntryPoint: %08XTAG_END_TEXT\n",
                 h.AddressOfEntryPoint) &&
      AppendLine(report, u"TAG_START_TEXTBaseOfCode: %08XTAG_END_TEXT\n", h.BaseOfCode) &&
      AppendLine(report, u"TAG_START_TEXTImageBase: %08XTAG_END_TEXT\n", h.ImageBase) &&
      AppendLine(report, u"TAG_START_TEXTSectionAlignment: %08XTAG_END_TEXT\n",
                 h.SectionAlignment) &&
      AppendLine(report, u"TAG_START_TEXTFileAlignment: %08XTAG_END_TEXT\n", h.FileAlignment) &&
      AppendLine(report, u"TAG_START_TEXTMajorOperatingSystemVersion: %08XTAG_END_TEXT\n",
                 h.MajorOperatingSystemVersion) &&
      AppendLine(report, u"TAG_START_TEXTMinorOperatingSystemVersion: %08XTAG_END_TEXT\n",
                 h.MinorOperatingSystemVersion) &&
      AppendLine(report, u"TAG_START_TEXTMajorImageVersion: %08XTAG_END_TEXT\n",
                 h.MajorImageVersion) &&
      AppendLine(report, u"TAG_START_TEXTMinorImageVersion: %08XTAG_END_TEXT\n",
                 h.MinorImageVersion) &&
      AppendLine(report, u"TAG_START_TEXTMajorSubsystemVersion: %08XTAG_END_TEXT\n",
                 h.MajorSubsystemVersion) &&
      AppendLine(report, u"TAG_START_TEXTMinorSubsystemVersion: %08XTAG_END_TEXT\n",
                 h.MinorSubsystemVersion) &&
      AppendLine(report, u"TAG_START_TEXTWin32VersionValue: %08XTAG_END_TEXT\n",
                 h.Win32VersionValue) &&
      AppendLine(report, u"TAG_START_TEXTSizeOfImage: %08XTAG_END_TEXT\n", h.SizeOfImage) &&
      AppendLine(report, u"TAG_START_TEXTSizeOfHeaders: %08XTAG_END_TEXT\n", h.SizeOfHeaders) &&
      AppendLine(report, u"TAG_START_TEXTCheckSum: %08XTAG_END_TEXT\n", h.CheckSum) &&
      AppendLine(report, u"TAG_START_TITLESubsystem:TAG_END_TITLE\n") &&
      AppendRow(report, FindRow(h.Subsystem, kSubsystemRows)) &&
      AppendLine(report, u"TAG_START_TITLEDll Characteristics:TAG_END_TITLE\n") &&
      AppendSetFlags(report, h.DllCharacteristics, kDllCharacteristicsRows) &&
      AppendLine(report, u"TAG_START_TEXTSizeOfStackReserve: %08XTAG_END_TEXT\n",
                 h.SizeOfStackReserve) &&
      AppendLine(report, u"TAG_START_TEXTSizeOfStackCommit: %08XTAG_END_TEXT\n",
                 h.SizeOfStackCommit) &&
      AppendLine(report, u"TAG_START_TEXTSizeOfHeapReserve: %08XTAG_END_TEXT\n",
                 h.SizeOfHeapReserve) &&
      AppendLine(report, u"TAG_START_TEXTSizeOfHeapCommit: %08XTAG_END_TEXT\n",
                 h.SizeOfHeapCommit) &&
      AppendLine(report, u"TAG_START_TEXTLoaderFlags: %08XTAG_END_TEXT\n", h.LoaderFlags) &&
      AppendLine(report, u"TAG_START_TEXTNumberOfRvaAndSizes: %08XTAG_END_TEXT\n",
                 h.NumberOfRvaAndSizes);
  if (!fields_shown) return false;
  // An entry is in use when its Size is not 0, whatever its VirtualAddress.
  for (const platform::IMAGE_DATA_DIRECTORY& entry : h.DataDirectory) {
    if (entry.Size == 0) continue;
    if (!AppendLine(report, u"TAG_START_TEXTVirtualAddress: %08XTAG_END_TEXT\n",
                    entry.VirtualAddress) ||
        !AppendLine(report, u"TAG_START_TEXTSize: %08XTAG_END_TEXT\n", entry.Size)) {
      return false;
    }
  }
  return true;
}

}  // namespace

void AppendHeaderInformation(ReportText& report, const platform::LOADED_IMAGE& image) {
  if (!AppendLine(report, u"TAG_START_TITLEHeader Information:TAG_END_TITLE\n")) return;
  if (image.MappedAddress.Empty()) {
    AppendLine(report, u"TAG_START_TEXTNot Found.TAG_END_TEXT\n");
    return;
  }
  if (!AppendFileHeader(report, image)) return;
  const std::uint64_t optional_header_offset =
      image.FileHeader + 4 + sizeof(platform::IMAGE_FILE_HEADER);
  AppendOptionalHeader(report, ReadOptionalHeader(image.MappedAddress, optional_header_offset));
}

}  // namespace tarvil
