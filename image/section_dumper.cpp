// SectionDumper: the second section listing, in the text report only.
#include "image/section_dumper.h"

namespace tarvil {

bool SectionDumper::Open(const char16_t* path) {
  if (path == nullptr) {
    errors_.ShowError(u"Input file cant be empty.");
    return false;
  }
  path_ = path;
  return true;
}

void SectionDumper::Dump() {}

}  // namespace tarvil
