// HeaderDumper: the header information and the first section listing.
#include "image/header_dumper.h"

#include "image/header_information.h"
#include "image/mapped_image.h"
#include "image/section_listing.h"

namespace tarvil {

bool HeaderDumper::Open(const char16_t* path) {
  return OpenMappedImage(path, path_, report_, image_, errors_);
}

void HeaderDumper::DumpHeader() {
  AppendHeaderInformation(report_, image_);
  errors_.ShowIfCut(report_);
}

void HeaderDumper::DumpSections() {
  AppendSectionListing(report_, image_, kHeaderSectionFormats);
  errors_.ShowIfCut(report_);
}

}  // namespace tarvil
