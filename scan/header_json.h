// The header members of an image's object: the headers, the sections, the load configuration.
#pragma once

#include "pe/image_help.h"
#include "scan/json_writer.h"
#include "scan/scan_limits.h"

namespace tarvil {

// Writes "loaded_image", "Signature", "file_header", "optional_header" (read in the layout its
// Magic names, the scan's rule otherwise), "sections" (up to the area's cap) and "load_config"
// of the mapped `image`.
void WriteHeaderMembers(JsonWriter& json, const platform::LOADED_IMAGE& image,
                        const ScanLimits& limits);

}  // namespace tarvil
