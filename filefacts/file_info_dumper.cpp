// FileInfoDumper: the file attributes, time stamps and size.
#include "filefacts/file_info_dumper.h"

namespace tarvil {

bool FileInfoDumper::Open(const char16_t* path) {
  if (path == nullptr) {
    errors_.ShowError(u"Input file cant be empty.");
    return false;
  }
  path_ = path;
  return true;
}

std::optional<std::u16string_view> FileInfoDumper::Dump() { return std::nullopt; }

}  // namespace tarvil
