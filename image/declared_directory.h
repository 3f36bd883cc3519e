// The data directory entries an image declares, in the layout its reader was given.
#pragma once

#include <optional>

#include "pe/pe_layout.h"
#include "pe/pe_records.h"
#include "platform/byte_view.h"

namespace tarvil {

// Data directory entry `index` in `layout`; none when the optional header declares fewer entries
// (NumberOfRvaAndSizes: the format and the loader read nothing past them) or when the entry's
// eight bytes are not all in the file.
[[nodiscard]] std::optional<platform::IMAGE_DATA_DIRECTORY> DeclaredDataDirectory(
    platform::ByteView file, const platform::PeHeaders& headers,
    platform::OptionalHeaderLayout layout, unsigned index);

}  // namespace tarvil
