// The member "pe" of a scanned file's object, and the messages the report shows for its bytes.
#pragma once

#include <optional>
#include <string_view>

#include "pe/pe_layout.h"
#include "platform/byte_view.h"
#include "scan/json_writer.h"
#include "scan/object_budget.h"
#include "scan/part_digests.h"
#include "scan/scan_limits.h"
#include "scan/scan_messages.h"

namespace tarvil {

// For the bytes of a file that could be opened and mapped (not empty), whose path is `path`:
// adds the messages the report shows for them (its three maps of the image, its import list and
// its resource load) to `messages`, and writes the member "pe" when they are a PE image: the
// report's facts, then the parts analysts key samples by (the import hash beside the imports).
// Its list areas take their caps from `budget`.
// `frame` is the image's frame as the scan found it in `file` (FindImageFrame), none for no image;
// `parts` what the file's one pass gave of its parts (and the signatures read before it), none
// for an object written without a pass.
void WriteImageMembers(JsonWriter& json, platform::ByteView file,
                       const std::optional<platform::ImageFrame>& frame, std::u16string_view path,
                       ObjectBudget& budget, ScanMessages& messages, const PartDigests& parts = {});

}  // namespace tarvil
