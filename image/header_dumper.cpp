// HeaderDumper: the header information and the first section listing.
#include "image/header_dumper.h"

namespace tarvil {

bool HeaderDumper::Open(const char16_t* path) {
  if (path == nullptr) {
    errors_.ShowError(u"Input file cant be empty.");
    return false;
  }
  path_ = path;
  return true;
}

void HeaderDumper::DumpHeader() {}

void HeaderDumper::DumpSections() {}

}  // namespace tarvil
