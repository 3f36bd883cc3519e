// ImportDumper: the DOS and PE signatures and the imported DLLs with their functions.
#include "image/import_dumper.h"

namespace tarvil {

bool ImportDumper::Open(const char16_t* path) {
  if (path == nullptr) {
    errors_.ShowError(u"Input file cant be empty.");
    return false;
  }
  path_ = path;
  return true;
}

std::u16string_view ImportDumper::Dump() { return report_.View(); }

}  // namespace tarvil
