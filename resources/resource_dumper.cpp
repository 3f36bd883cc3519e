// ResourceDumper: the resource types, names and languages.
#include "resources/resource_dumper.h"

namespace tarvil {

bool ResourceDumper::Open(const char16_t* path) {
  if (path == nullptr) {
    errors_.ShowError(u"Input file cant be empty.");
    return false;
  }
  path_ = path;
  return true;
}

int ResourceDumper::GetRCData() { return 0; }

// The enumeration callbacks reach the dumper only through this instance.
ResourceDumper resource_dumper;

}  // namespace tarvil
