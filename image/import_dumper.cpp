// ImportDumper: its own read-only view of the raw file, handed to the import list walk.
#include "image/import_dumper.h"

#include <utility>

#include "image/import_list.h"
#include "job/contract/input_path.h"

namespace tarvil {

bool ImportDumper::Open(const char16_t* path) {
  view_ = platform::ByteView();
  mapping_.reset();
  file_ = platform::File();
  path_.clear();
  report_.Clear();
  return TakeInputPath(path, path_, errors_);
}

std::u16string_view ImportDumper::Dump() {
  if (MapFile()) {
    AppendImportList(report_, errors_, view_);
  } else {
    errors_.ShowError(u"Get DLL Liste failed.");
  }
  errors_.ShowIfCut(report_);
  return report_.View();
}

bool ImportDumper::MapFile() {
  view_ = platform::ByteView();
  mapping_.reset();
  if (platform::OpenExistingForReading(path_, file_) != platform::ERROR_SUCCESS) {
    errors_.ShowError(u"Open File failed.");
    return false;
  }
  if (platform::FileMapping::Map(file_, mapping_) != platform::ERROR_SUCCESS) {
    errors_.ShowError(u"Mapping File failed.");
    return false;
  }
  view_ = mapping_->Bytes();
  // The mapping refuses an empty file, so this holds only if the view itself cannot be had.
  if (view_.Empty()) {
    errors_.ShowError(u"Map View File failed.");
    return false;
  }
  return true;
}

}  // namespace tarvil
