// VersionInfoDumper: the fixed part of the version resource.
#include "resources/version_info_dumper.h"

namespace tarvil {

bool VersionInfoDumper::Open(const char16_t* path) {
  if (path == nullptr) {
    errors_.ShowError(u"Input file cant be empty.");
    return false;
  }
  path_ = path;
  return true;
}

void VersionInfoDumper::Dump() {}

}  // namespace tarvil
