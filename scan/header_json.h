// The header members of an image's object: the headers, the sections, the load configuration.
#pragma once

#include "pe/image_help.h"
#include "scan/json_writer.h"
#include "scan/object_budget.h"

namespace tarvil {

// Writes "loaded_image", "Signature", "file_header", "optional_header" (read in the layout its
// Magic names, the scan's rule otherwise), "sections" (a list area of the object) and
// "load_config" of the mapped `image`.
void WriteHeaderMembers(JsonWriter& json, const platform::LOADED_IMAGE& image,
                        ObjectBudget& budget);

}  // namespace tarvil
