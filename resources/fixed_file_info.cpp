// The version walk: the root value of the version data through VerQueryValueW.
#include "resources/fixed_file_info.h"

namespace tarvil {

void ReadFixedFileInfo(const platform::VersionBlock* block, VersionVisitor& visitor) {
  if (block == nullptr) {
    visitor.OnNoVersionResource();
    return;
  }
  platform::ByteView value;
  platform::UINT length = 0;
  if (!platform::VerQueryValueW(*block, u"\\", value, length) || length == 0) {
    visitor.OnNoFixedFileInfo();
    return;
  }
  visitor.OnFixedFileInfo(value.Read<platform::VS_FIXEDFILEINFO>(0));
}

}  // namespace tarvil
