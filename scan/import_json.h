// The "imports" member of a PE image's object: the JSON view of the import walk.
#pragma once

#include <optional>

#include "job/contract/error_reporter.h"
#include "pe/pe_layout.h"
#include "platform/byte_view.h"
#include "scan/json_writer.h"
#include "scan/object_budget.h"

namespace tarvil {

// Walks the import list of `file` by the loader's rule (its image's `frame` when one was found),
// the report's messages on `errors`, and writes "imports" (a list area of the object, every
// ordinal import listed, with the rule it follows) and "imphash" (the import hash of the same
// walk's list, null when it has none) when `writing`; a file that is no PE image is walked for
// its messages alone.
void WriteImportMember(JsonWriter& json, platform::ByteView file,
                       const std::optional<platform::ImageFrame>& frame, ObjectBudget& budget,
                       bool writing, ErrorReporter& errors);

}  // namespace tarvil
