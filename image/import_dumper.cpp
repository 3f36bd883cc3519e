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

namespace {

struct MapStepMessageRow {
  ImportMapStep step;
  std::u16string_view message;
};

constexpr MapStepMessageRow kMapStepMessageRows[] = {
    {ImportMapStep::kOpenFile, u"Open File failed."},
    {ImportMapStep::kMapping, u"Mapping File failed."},
    {ImportMapStep::kMapView, u"Map View File failed."},
};

}  // namespace

void ShowImportMapFailure(ErrorReporter& errors, ImportMapStep step) {
  for (const MapStepMessageRow& row : kMapStepMessageRows) {
    if (row.step == step) errors.ShowError(u"%s", row.message);
  }
  errors.ShowError(u"Get DLL Liste failed.");
}

std::u16string_view ImportDumper::Dump() {
  if (const std::optional<ImportMapStep> failed = MapFile()) {
    ShowImportMapFailure(errors_, *failed);
  } else {
    AppendImportList(report_, errors_, view_);
  }
  errors_.ShowIfCut(report_);
  return report_.View();
}

std::optional<ImportMapStep> ImportDumper::MapFile() {
  view_ = platform::ByteView();
  mapping_.reset();
  if (platform::OpenExistingForReading(path_, file_) != platform::ERROR_SUCCESS) {
    return ImportMapStep::kOpenFile;
  }
  if (platform::FileMapping::Map(file_, mapping_) != platform::ERROR_SUCCESS) {
    return ImportMapStep::kMapping;
  }
  view_ = mapping_->Bytes();
  // The mapping refuses an empty file, so this holds only if the view itself cannot be had.
  if (view_.Empty()) return ImportMapStep::kMapView;
  return std::nullopt;
}

}  // namespace tarvil
