// StreamDumper: the file's alternate data streams.
#include "filefacts/stream_dumper.h"

namespace tarvil {

bool StreamDumper::Open(const char16_t* path) {
  if (path == nullptr) {
    errors_.ShowError(u"Input file cant be empty.");
    return false;
  }
  path_ = path;
  return true;
}

std::u16string_view StreamDumper::Dump() { return report_.View(); }

}  // namespace tarvil
