// ImportDumper: the DOS and PE signatures and the imported DLLs with their functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "job/contract/error_reporter.h"
#include "job/contract/report_text.h"
#include "platform/byte_view.h"
#include "platform/file_mapping.h"
#include "platform/files.h"

namespace tarvil {

// The step of getting the import dumper's own view of the file that failed.
enum class ImportMapStep { kOpenFile, kMapping, kMapView };

// The messages of a failed step: "Open File failed.", "Mapping File failed." or "Map View File
// failed.", then "Get DLL Liste failed.".
void ShowImportMapFailure(ErrorReporter& errors, ImportMapStep step);

class ImportDumper {
 public:
  explicit ImportDumper(std::size_t text_cap = kReportTextCap) : report_(text_cap) {}
  // Sends the text held so far, and all text written later, to `sink`.
  void StreamTo(TextSink& sink) {
    report_.StreamTo(sink);
    errors_.FollowText(&sink);
  }
  // Copies the path; a null path is refused with "Input file cant be empty.".
  bool Open(const char16_t* path);
  // Writes the import text; returns the part of it still held (all of it unless streamed), which
  // is empty when the file could not be mapped.
  std::u16string_view Dump();

 private:
  // Opens the file and maps a read-only view of it into the members; the step that failed.
  std::optional<ImportMapStep> MapFile();

  std::u16string path_;
  ReportText report_;
  ErrorReporter errors_;
  // Declared in acquisition order, so they are released view first, then mapping, then file.
  platform::File file_;
  std::optional<platform::FileMapping> mapping_;
  platform::ByteView view_;
};

}  // namespace tarvil
