// ImageConfigDumper: the load configuration.
#include "image/image_config_dumper.h"

namespace tarvil {

bool ImageConfigDumper::Open(const char16_t* path) {
  if (path == nullptr) {
    errors_.ShowError(u"Input file cant be empty.");
    return false;
  }
  path_ = path;
  return true;
}

void ImageConfigDumper::Dump() {}

}  // namespace tarvil
