// The Open that the header, section and image-configuration dumpers share: map the image.
#pragma once

#include <string>

#include "job/contract/error_reporter.h"
#include "job/contract/report_text.h"
#include "pe/image_help.h"

namespace tarvil {

// Refuses a null path; otherwise empties the path, the report and the record, copies the path
// and maps the image into `image`. A failed map shows "Map and Load file failed, code: %d" and
// leaves the record all zero. True when the image is mapped.
bool OpenMappedImage(const char16_t* path, std::u16string& path_buffer, ReportText& report,
                     platform::LOADED_IMAGE& image, ErrorReporter& errors);

// The message of a failed map, with the platform's code: "Map and Load file failed, code: %d".
void ShowMapFailure(ErrorReporter& errors, platform::DWORD code);

}  // namespace tarvil
