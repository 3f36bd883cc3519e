// The section table listing that HeaderDumper and SectionDumper both write.
#pragma once

#include <string_view>

#include "job/contract/report_text.h"
#include "pe/image_help.h"

namespace tarvil {

// The two lines in which the listings differ.
struct SectionListingFormats {
  std::u16string_view item_heading;  // takes the section name as %s
  std::u16string_view caption;
};

inline constexpr SectionListingFormats kHeaderSectionFormats = {
    u"TAG_START_BOLDSection Name: %s TAG_END_BOLD\n",
    u"TAG_START_TEXTCharacteristics information:TAG_END_TEXT\n"};
inline constexpr SectionListingFormats kSectionDumperFormats = {
    u"TAG_START_BOLDSection Name: %sTAG_END_BOLD\n",
    u"TAG_START_TEXTCharacteristics info:TAG_END_TEXT\n"};

// Appends the title and one block per section table entry of `image` (none when nothing is
// mapped). Entries past the end of the file read as zeros, as a padded mapping would show them.
void AppendSectionListing(ReportText& report, const platform::LOADED_IMAGE& image,
                          const SectionListingFormats& formats);

}  // namespace tarvil
