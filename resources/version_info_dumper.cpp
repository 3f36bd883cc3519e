// VersionInfoDumper: the report view of the version walk, decoded by the tables below.
#include "resources/version_info_dumper.h"

#include <cstdint>
#include <span>

#include "job/contract/input_path.h"
#include "job/contract/table_rows.h"
#include "pe/version_info.h"
#include "resources/fixed_file_info.h"

namespace tarvil {
namespace {

// The texts of all tables are copied exactly, trailing blanks and odd wording included.

struct FileTypeRow {
  std::uint32_t value;
  std::u16string_view line;
  // Drivers and fonts: the line above is only its first piece; the subtype gives the rest.
  std::span<const ValueRow> subtype_rows;
};

constexpr ValueRow kDriverSubtypeRows[] = {
    {0, u"The driver type is unknown by the system.TAG_END_TEXT\n"},
    {1, u"The file contains a printer driver.TAG_END_TEXT\n"},
    {2, u"The file contains a keyboard driver.TAG_END_TEXT\n"},
    {3, u"The file contains a language driver.TAG_END_TEXT\n"},
    {4, u"The file contains a display driver.TAG_END_TEXT\n"},
    {5, u"The file contains a mouse driver.TAG_END_TEXT\n"},
    {6, u"The file contains a network driver.TAG_END_TEXT\n"},
    {7, u"The file contains a system driver.TAG_END_TEXT\n"},
    {8, u"The file contains an installable driver.TAG_END_TEXT\n"},
    {9, u"The file contains a sound driver.TAG_END_TEXT\n"},
    {10, u"The file contains a communications driver.TAG_END_TEXT\n"},
};

constexpr ValueRow kFontSubtypeRows[] = {
    {0, u"The font type is unknown by the system.TAG_END_TEXT\n"},
    {1, u"The file contains a raster font.TAG_END_TEXT\n"},
    {2, u"The file contains a vector font.TAG_END_TEXT\n"},
    {3, u"The file contains a TrueType font.TAG_END_TEXT\n"},
};

constexpr FileTypeRow kFileTypeRows[] = {
    {0,
     u"TAG_START_TEXTFileType: 0x%08xL The file type is unknown to the system.TAG_END_TEXT\n",
     {}},
    {1, u"TAG_START_TEXTFileType: 0x%08xL The file contains an application.TAG_END_TEXT\n", {}},
    {2,
     u"TAG_START_TEXTFileType: 0x%08xL The file contains a dynamic-link library "
     u"(DLL).TAG_END_TEXT\n",
     {}},
    {3, u"TAG_START_TEXTFileType: 0x%08xL The file contains a device driver, ", kDriverSubtypeRows},
    {4, u"TAG_START_TEXTFileType: 0x%08xL The file contains a font,", kFontSubtypeRows},
    {5, u"TAG_START_TEXTFileType: 0x%08xL The file contains a virtual device.TAG_END_TEXT\n", {}},
    {7,
     u"TAG_START_TEXTFileType: 0x%08xL The file contains a static-link library.TAG_END_TEXT\n",
     {}},
};

constexpr ValueRow kFileOsRows[] = {
    {0x00000000,
     u"TAG_START_TEXTFileOS: 0x%08xL The operating system for which the file was designed is "
     u"unknown to the system.TAG_END_TEXT\n"},
    {0x00000001,
     u"TAG_START_TEXTFileOS: 0x%08xL The file was designed for 16-bit Windows.TAG_END_TEXT\n"},
    {0x00000002,
     u"TAG_START_TEXTFileOS: 0x%08xL The file was designed for 16-bit Presentation Manager. "
     u"TAG_END_TEXT\n"},
    {0x00000003,
     u"TAG_START_TEXTFileOS: 0x%08xL The file was designed for 32-bit Presentation "
     u"Manager.TAG_END_TEXT \n"},
    {0x00000004,
     u"TAG_START_TEXTFileOS: 0x%08xL The file was designed for 32-bit Windows.TAG_END_TEXT\n"},
    {0x00010000, u"TAG_START_TEXTFileOS: 0x%08xL The file was designed for MS-DOS.TAG_END_TEXT\n"},
    {0x00010001,
     u"TAG_START_TEXTFileOS: 0x%08xL The file was designed for 16-bit Windows running on "
     u"MS-DOS.TAG_END_TEXT\n"},
    {0x00010004,
     u"TAG_START_TEXTFileOS: 0x%08xL The file was designed for 32-bit Windows running on "
     u"MS-DOS.TAG_END_TEXT\n"},
    {0x00020000, u"TAG_START_TEXTFileOS: 0x%08xL The file was designed for 16-bit OS/2.\n "},
    {0x00020002,
     u"TAG_START_TEXTFileOS: 0x%08xL The file was designed for 16-bit Presentation Manager "
     u"running on 16-bit OS/2.TAG_END_TEXT\n"},
    {0x00030000,
     u"TAG_START_TEXTFileOS: 0x%08xL The file was designed for 32-bit OS/2. TAG_END_TEXT\n"},
    {0x00030003,
     u"TAG_START_TEXTFileOS: 0x%08xL The file was designed for 32-bit Presentation Manager "
     u"running on 32-bit OS/2.TAG_END_TEXT\n"},
    {0x00040000,
     u"TAG_START_TEXTFileOS: 0x%08xL The file was designed for Windows NT.TAG_END_TEXT\n"},
    {0x00040004,
     u"TAG_START_TEXTFileOS: 0x%08xL The file was designed for Windows NT.TAG_END_TEXT\n"},
};

// Each line shows the whole flags value, not the single bit.
constexpr FlagRow kFileFlagsRows[] = {
    {0x01, 0x01,
     u"TAG_START_TEXTFileFlags: 0x%08xL The file contains debugging information or is compiled "
     u"with debugging features enabled.TAG_END_TEXT\n"},
    {0x10, 0x10,
     u"TAG_START_TEXTFileFlags: 0x%08xL The file's version structure was created "
     u"dynamically.TAG_END_TEXT\n"},
    {0x04, 0x04,
     u"TAG_START_TEXTFileFlags: 0x%08xL The file has been modified and is not identical to the "
     u"original shipping file of the same version number.TAG_END_TEXT\n"},
    {0x02, 0x02,
     u"TAG_START_TEXTFileFlags: 0x%08xL The file is a development version, not a commercially "
     u"released product.TAG_END_TEXT\n"},
    {0x08, 0x08,
     u"TAG_START_TEXTFileFlags: 0x%08xL The file was not built using standard release "
     u"procedures.TAG_END_TEXT\n"},
    {0x20, 0x20,
     u"TAG_START_TEXTFileFlags: 0x%08xL The file was built by the original company using "
     u"standard release procedures but is a variation of the normal file of the same version "
     u"number.TAG_END_TEXT\n"},
};

constexpr std::u16string_view kTitle = u"TAG_START_TITLEFile Version Info:TAG_END_TITLE\n";
constexpr std::u16string_view kNoVersionInformation =
    u"TAG_START_TEXTNo Version Information!TAG_END_TEXT";
// Ends a driver or font line whose subtype no table lists, so the next line starts afresh.
constexpr std::u16string_view kUnlistedSubtypeEnd = u"TAG_END_TEXT\n";

const FileTypeRow* FindFileType(std::uint32_t value) {
  for (const FileTypeRow& row : kFileTypeRows) {
    if (row.value == value) return &row;
  }
  return nullptr;
}

std::uint32_t High16(std::uint32_t value) { return value >> 16; }
std::uint32_t Low16(std::uint32_t value) { return value & 0xFFFFu; }

void AppendNoVersionInformation(ReportText& report, bool with_line_end) {
  AppendLine(report, kTitle);
  AppendLine(report, kNoVersionInformation);
  if (with_line_end) AppendLine(report, u"\n");
}

void DumpFixedInfo(ReportText& report, const platform::VS_FIXEDFILEINFO& fixed_info) {
  AppendLine(report, kTitle);
  AppendLine(report, u"TAG_START_TEXTSignature: 0x%08xLTAG_END_TEXT\n", fixed_info.dwSignature);
  AppendLine(report, u"TAG_START_TEXTStrucVersion: %d.%dTAG_END_TEXT\n",
             High16(fixed_info.dwStrucVersion), Low16(fixed_info.dwStrucVersion));
  AppendLine(report, u"TAG_START_TEXTFile Version: %d.%d.%d.%dTAG_END_TEXT\n",
             High16(fixed_info.dwFileVersionMS), Low16(fixed_info.dwFileVersionMS),
             High16(fixed_info.dwFileVersionLS), Low16(fixed_info.dwFileVersionLS));
  AppendLine(report, u"TAG_START_TEXTProduct Version: %d.%d.%d.%dTAG_END_TEXT\n",
             High16(fixed_info.dwProductVersionMS), Low16(fixed_info.dwProductVersionMS),
             High16(fixed_info.dwProductVersionLS), Low16(fixed_info.dwProductVersionLS));

  if (const FileTypeRow* type = FindFileType(fixed_info.dwFileType)) {
    AppendLine(report, type->line, fixed_info.dwFileType);
    if (!type->subtype_rows.empty()) {
      const ValueRow* subtype = FindRow(fixed_info.dwFileSubtype, type->subtype_rows);
      AppendLine(report, subtype != nullptr ? subtype->line : kUnlistedSubtypeEnd);
    }
  }
  if (const ValueRow* os = FindRow(fixed_info.dwFileOS, kFileOsRows)) {
    AppendLine(report, os->line, fixed_info.dwFileOS);
  }
  AppendSetFlags(report, fixed_info.dwFileFlags, kFileFlagsRows);
}

// The version text: the title, then the fixed information or the "No Version Information!" line.
class VersionText final : public VersionVisitor {
 public:
  explicit VersionText(ReportText& report) : report_(report) {}
  void OnNoVersionResource() override { AppendNoVersionInformation(report_, true); }
  void OnNoFixedFileInfo() override { AppendNoVersionInformation(report_, false); }
  void OnFixedFileInfo(const platform::VS_FIXEDFILEINFO& info) override {
    DumpFixedInfo(report_, info);
  }

 private:
  ReportText& report_;
};

}  // namespace

void AppendVersionInformation(ReportText& report, const platform::VersionBlock* block) {
  VersionText text(report);
  ReadVersionInfo(block, text);
}

bool VersionInfoDumper::Open(const char16_t* path) {
  if (!TakeInputPath(path, path_, errors_)) return false;
  report_.Clear();
  return true;
}

void VersionInfoDumper::Dump() {
  const platform::DWORD size = platform::GetFileVersionInfoSizeW(path_, nullptr);
  if (size == 0) {
    AppendVersionInformation(report_, nullptr);
    return;
  }
  // The block is read where it lies in the file: a version resource may claim most of a file of
  // gigabytes, and only the root value is ever looked at. A file that changed since its size was
  // read leaves the block empty, which has no root value.
  platform::VersionBlock block;
  (void)platform::GetFileVersionInfoW(path_, 0, size, block);
  AppendVersionInformation(report_, &block);
  errors_.ShowIfCut(report_);
}

}  // namespace tarvil
