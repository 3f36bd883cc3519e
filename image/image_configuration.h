// The load configuration text of a loaded image.
#pragma once

#include "job/contract/report_text.h"
#include "pe/image_help.h"

namespace tarvil {

// Queries the load configuration of `image` into `config` and appends the title, then either
// its sixteen shown fields or the not-found line.
void AppendImageConfiguration(ReportText& report, const platform::LOADED_IMAGE& image,
                              platform::IMAGE_LOAD_CONFIG_DIRECTORY& config);

}  // namespace tarvil
