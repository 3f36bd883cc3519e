// ImageConfigDumper: the load configuration.
#include "image/image_config_dumper.h"

#include "image/image_configuration.h"
#include "image/mapped_image.h"

namespace tarvil {

bool ImageConfigDumper::Open(const char16_t* path) {
  return OpenMappedImage(path, path_, report_, image_, errors_);
}

void ImageConfigDumper::Dump() {
  AppendImageConfiguration(report_, image_, config_);
  errors_.ShowIfCut(report_);
}

}  // namespace tarvil
