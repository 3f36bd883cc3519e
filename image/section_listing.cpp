// The section table listing, the report view of the section walk: names, flags, seven fields.
#include "image/section_listing.h"

#include <cstdint>

#include "image/field_lines.h"
#include "image/section_walk.h"
#include "job/contract/table_rows.h"
#include "pe/pe_records.h"
#include "pe/record_fields.h"
#include "pe/section_table.h"

namespace tarvil {
namespace {

constexpr std::uint32_t kAlignmentMask = 0x00F00000;

// Texts exactly as the report shows them. The alignment is one 4-bit value, so each of its rows
// matches the whole field; 0 and 15 have no row.
constexpr FlagRow kSectionCharacteristicsRows[] = {
    {0x00000020, 0x00000020, u"TAG_START_TEXTSection contains executable code.TAG_END_TEXT\n"},
    {0x00000040, 0x00000040, u"TAG_START_TEXTSection contains initialized data.TAG_END_TEXT\n"},
    {0x00000080, 0x00000080, u"TAG_START_TEXTSection contains uninitialized data.TAG_END_TEXT\n"},
    {0x00001000, 0x00001000, u"TAG_START_TEXTSection contains COMDAT data.TAG_END_TEXT\n"},
    {kAlignmentMask, 0x00100000, u"TAG_START_TEXTAlign data on a 1-byte boundary.TAG_END_TEXT\n"},
    {kAlignmentMask, 0x00200000, u"TAG_START_TEXTAlign data on a 2-byte boundary.TAG_END_TEXT\n"},
    {kAlignmentMask, 0x00300000, u"TAG_START_TEXTAlign data on a 4-byte boundary.TAG_END_TEXT\n"},
    {kAlignmentMask, 0x00400000, u"TAG_START_TEXTAlign data on a 8-byte boundary.TAG_END_TEXT\n"},
    {kAlignmentMask, 0x00500000, u"TAG_START_TEXTAlign data on a 16-byte boundary.TAG_END_TEXT\n"},
    {kAlignmentMask, 0x00600000, u"TAG_START_TEXTAlign data on a 32-byte boundary.TAG_END_TEXT\n"},
    {kAlignmentMask, 0x00700000, u"TAG_START_TEXTAlign data on a 64-byte boundary.TAG_END_TEXT\n"},
    {kAlignmentMask, 0x00800000, u"TAG_START_TEXTAlign data on a 128-byte boundary.TAG_END_TEXT\n"},
    {kAlignmentMask, 0x00900000, u"TAG_START_TEXTAlign data on a 256-byte boundary.TAG_END_TEXT\n"},
    {kAlignmentMask, 0x00A00000, u"TAG_START_TEXTAlign data on a 512-byte boundary.TAG_END_TEXT\n"},
    {kAlignmentMask, 0x00B00000,
     u"TAG_START_TEXTAlign data on a 1024-byte boundary.TAG_END_TEXT\n"},
    {kAlignmentMask, 0x00C00000,
     u"TAG_START_TEXTAlign data on a 2048-byte boundary.TAG_END_TEXT\n"},
    {kAlignmentMask, 0x00D00000,
     u"TAG_START_TEXTAlign data on a 4096-byte boundary.TAG_END_TEXT\n"},
    {kAlignmentMask, 0x00E00000,
     u"TAG_START_TEXTAlign data on a 8192-byte boundary.TAG_END_TEXT\n"},
    {0x01000000, 0x01000000, u"TAG_START_TEXTSection contains extended relocations.TAG_END_TEXT\n"},
    {0x02000000, 0x02000000, u"TAG_START_TEXTSection can be discarded as needed.TAG_END_TEXT\n"},
    {0x04000000, 0x04000000, u"TAG_START_TEXTSection cannot be cached.TAG_END_TEXT\n"},
    {0x08000000, 0x08000000, u"TAG_START_TEXTSection cannot be paged.TAG_END_TEXT\n"},
    {0x10000000, 0x10000000, u"TAG_START_TEXTSection can be shared in memory.TAG_END_TEXT\n"},
    {0x20000000, 0x20000000, u"TAG_START_TEXTSection can be executed as code.TAG_END_TEXT\n"},
    {0x40000000, 0x40000000, u"TAG_START_TEXTSection can be read.TAG_END_TEXT\n"},
    {0x80000000, 0x80000000, u"TAG_START_TEXTSection can be written to.TAG_END_TEXT\n"},
};

using platform::FieldNamed;
using platform::kSectionHeaderFields;

// The seven fields the listing shows, in its own order.
constexpr FieldLine kSectionLines[] = {
    {u"TAG_START_TEXTVirtualSize: %08XTAG_END_TEXT\n",
     FieldNamed(kSectionHeaderFields, u"VirtualSize")},
    {u"TAG_START_TEXTNumberOfRelocations: %08XTAG_END_TEXT\n",
     FieldNamed(kSectionHeaderFields, u"NumberOfRelocations")},
    {u"TAG_START_TEXTPointerToLinenumbers: %08XTAG_END_TEXT\n",
     FieldNamed(kSectionHeaderFields, u"PointerToLinenumbers")},
    {u"TAG_START_TEXTPointerToRawData: %08XTAG_END_TEXT\n",
     FieldNamed(kSectionHeaderFields, u"PointerToRawData")},
    {u"TAG_START_TEXTPointerToRelocations: %08XTAG_END_TEXT\n",
     FieldNamed(kSectionHeaderFields, u"PointerToRelocations")},
    {u"TAG_START_TEXTSizeOfRawData: %08XTAG_END_TEXT\n",
     FieldNamed(kSectionHeaderFields, u"SizeOfRawData")},
    {u"TAG_START_TEXTVirtualAddress: %08XTAG_END_TEXT\n",
     FieldNamed(kSectionHeaderFields, u"VirtualAddress")},
};
static_assert(LinesNameTheirFields(kSectionLines));

// The listing's block of each entry; it stops once the text is cut.
class SectionText final : public SectionVisitor {
 public:
  SectionText(ReportText& report, const SectionListingFormats& formats)
      : report_(report), formats_(formats) {}

  bool OnSection(std::uint64_t /*index*/, const platform::IMAGE_SECTION_HEADER& section,
                 std::u16string_view name) override {
    return AppendLine(report_, formats_.item_heading, Name(name)) &&
           AppendLine(report_, formats_.caption) &&
           AppendSetFlags(report_, section.Characteristics, kSectionCharacteristicsRows) &&
           AppendFieldLines(report_, section, kSectionLines);
  }

 private:
  ReportText& report_;
  const SectionListingFormats& formats_;
};

}  // namespace

void AppendSectionListing(ReportText& report, const platform::LOADED_IMAGE& image,
                          const SectionListingFormats& formats) {
  if (!AppendLine(report, u"TAG_START_TITLEData directory sections:TAG_END_TITLE\n")) return;
  SectionText text(report, formats);
  // The report's own map of the image holds no frame: its listing reads the table for itself.
  WalkSections(platform::SectionTable(image.MappedAddress, image.Sections, image.NumberOfSections),
               text);
}

}  // namespace tarvil
