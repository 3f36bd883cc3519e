// SectionDumper: the second section listing, in the text report only.
#include "image/section_dumper.h"

#include "image/mapped_image.h"
#include "image/section_listing.h"

namespace tarvil {

bool SectionDumper::Open(const char16_t* path) {
  if (OpenMappedImage(path, path_, report_, image_, errors_)) return true;
  if (path != nullptr) {
    AppendLine(report_, u"TAG_START_TITLEData directory sections:TAG_END_TITLE\n");
    AppendLine(report_, u"TAG_START_TEXTNot Found.TAG_END_TEXT\n");
  }
  return false;
}

void SectionDumper::Dump() {
  AppendSectionListing(report_, image_, kSectionDumperFormats);
  errors_.ShowIfCut(report_);
}

}  // namespace tarvil
