// The header information text: the loaded-image facts, the file header and the optional header.
#pragma once

#include "job/contract/report_text.h"
#include "pe/image_help.h"

namespace tarvil {

// Appends the header information of `image`; the title and "Not Found." when nothing is mapped.
void AppendHeaderInformation(ReportText& report, const platform::LOADED_IMAGE& image);

}  // namespace tarvil
