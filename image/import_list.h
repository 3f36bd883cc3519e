// The import list of a file's bytes: the DOS and PE signatures and the imported DLLs' functions.
#pragma once

#include "job/contract/error_reporter.h"
#include "job/contract/report_text.h"
#include "platform/byte_view.h"

namespace tarvil {

// Appends the signature lines, then the imported DLLs with their functions and counts, reading
// the headers by their file positions and converting RVAs through the section table the import
// way (VirtualSize alone bounds a section). The messages of a damaged header go to `errors`.
void AppendImportList(ReportText& report, ErrorReporter& errors, platform::ByteView file);

}  // namespace tarvil
