// The header information text: the report view of the header walk.
#include "image/header_information.h"

#include <cstddef>
#include <cstdint>

#include "image/field_lines.h"
#include "image/header_walk.h"
#include "job/contract/table_rows.h"
#include "pe/pe_layout.h"
#include "pe/pe_records.h"
#include "pe/record_fields.h"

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

bool AppendRow(ReportText& report, const ValueRow* row) {
  return row == nullptr || AppendLine(report, row->line);
}

bool AppendLoadedImage(ReportText& report, const LoadedImageFacts& facts) {
  return AppendLine(report, u"TAG_START_TEXTSignature: %08XTAG_END_TEXT\n", facts.Signature) &&
         AppendLine(report, u"TAG_START_TEXTIs System Image: %dTAG_END_TEXT\n",
                    facts.fSystemImage) &&
         AppendLine(report, u"TAG_START_TEXTIs DOS Image: %dTAG_END_TEXT\n", facts.fDOSImage) &&
         AppendLine(report, u"TAG_START_TEXTSize Of Image: %d bytesTAG_END_TEXT\n",
                    static_cast<std::int32_t>(facts.SizeOfImage));
}

using platform::FieldRun;
using platform::kFileHeaderFields;

// The report shows the fields in header order, but BaseOfData before AddressOfEntryPoint and the
// three decoded fields under titles of their own.
constexpr auto kFileHeaderLines =
    FieldRun(kFileHeaderFields, u"NumberOfSections", u"SizeOfOptionalHeader");
constexpr auto kLinkerToDataLines =
    FieldRun(kOptionalHeaderFields, u"MajorLinkerVersion", u"SizeOfUninitializedData");
constexpr auto kBaseOfDataLines = FieldRun(kOptionalHeaderFields, u"BaseOfData", u"BaseOfData");
constexpr auto kEntryPointToCodeLines =
    FieldRun(kOptionalHeaderFields, u"AddressOfEntryPoint", u"BaseOfCode");
constexpr auto kImageBaseToCheckSumLines =
    FieldRun(kOptionalHeaderFields, u"ImageBase", u"CheckSum");
constexpr auto kStackToDirectoryCountLines =
    FieldRun(kOptionalHeaderFields, u"SizeOfStackReserve", u"NumberOfRvaAndSizes");

bool AppendFileHeader(ReportText& report, const platform::IMAGE_FILE_HEADER& file_header) {
  return AppendRow(report, FindRow(file_header.Machine, kMachineRows)) &&
         AppendFieldLines(report, file_header, kFileHeaderLines) &&
         AppendLine(report, u"TAG_START_TITLECharacteristics information:TAG_END_TITLE\n") &&
         AppendSetFlags(report, file_header.Characteristics, kFileCharacteristicsRows);
}

bool AppendOptionalHeader(ReportText& report, const OptionalHeaderFields& h) {
  const bool fields_shown =
      AppendLine(report, u"TAG_START_TITLEMagic:TAG_END_TITLE\n") &&
      AppendRow(report, FindRow(h.Magic, kMagicRows)) &&
      AppendFieldLines(report, h, kLinkerToDataLines) &&
      AppendFieldLines(report, h, kBaseOfDataLines) &&
      AppendFieldLines(report, h, kEntryPointToCodeLines) &&
      AppendFieldLines(report, h, kImageBaseToCheckSumLines) &&
      AppendLine(report, u"TAG_START_TITLESubsystem:TAG_END_TITLE\n") &&
      AppendRow(report, FindRow(h.Subsystem, kSubsystemRows)) &&
      AppendLine(report, u"TAG_START_TITLEDll Characteristics:TAG_END_TITLE\n") &&
      AppendSetFlags(report, h.DllCharacteristics, kDllCharacteristicsRows) &&
      AppendFieldLines(report, h, kStackToDirectoryCountLines);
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

// The header information as report lines; it stops once the text is cut.
class HeaderText final : public HeaderVisitor {
 public:
  explicit HeaderText(ReportText& report) : report_(report) {}
  bool OnLoadedImage(const LoadedImageFacts& facts) override {
    return AppendLoadedImage(report_, facts);
  }
  bool OnFileHeader(const platform::IMAGE_FILE_HEADER& header) override {
    return AppendFileHeader(report_, header);
  }
  bool OnOptionalHeader(const OptionalHeaderFields& header) override {
    return AppendOptionalHeader(report_, header);
  }

 private:
  ReportText& report_;
};

}  // namespace

void AppendHeaderInformation(ReportText& report, const platform::LOADED_IMAGE& image) {
  if (!AppendLine(report, u"TAG_START_TITLEHeader Information:TAG_END_TITLE\n")) return;
  if (image.MappedAddress.Empty()) {
    AppendLine(report, u"TAG_START_TEXTNot Found.TAG_END_TEXT\n");
    return;
  }
  HeaderText text(report);
  WalkHeaders(image, platform::kBuildWordSizeRule, text);
}

}  // namespace tarvil
