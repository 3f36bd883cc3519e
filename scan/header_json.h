// The header members of an image's object: the headers, the sections, the load configuration.
#pragma once

#include <string_view>

#include "pe/image_help.h"
#include "pe/pe_layout.h"
#include "pe/pe_records.h"
#include "scan/json_writer.h"
#include "scan/object_budget.h"

namespace tarvil {

// Writes "loaded_image", "Signature", "file_header", "optional_header" (read in the layout its
// Magic names, the scan's rule otherwise), "sections" (a list area of the object) and
// "load_config" of the mapped `image`, whose frame (found once by the scan) is `frame`.
void WriteHeaderMembers(JsonWriter& json, const platform::LOADED_IMAGE& image,
                        const platform::ImageFrame& frame, ObjectBudget& budget);

// A section table entry's "name" (its `name`, as the section walk widens it) and "name_hex" where
// the text does not give its bytes back: the same in "sections" and in "entropy".
void WriteSectionName(JsonWriter& json, const platform::IMAGE_SECTION_HEADER& section,
                      std::u16string_view name);

}  // namespace tarvil
