// Alternate data streams, served from a file's extended attributes in the "user." namespace.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_mapping.h"

namespace platform {

// One named stream: its name and the size of its data in bytes.
struct StreamRecord {
  std::u16string name;
  std::uint64_t Size = 0;
};

// The named streams of an open file, in the order the file system lists them: one per "user."
// extended attribute (where ntfs-3g shows a file's NTFS alternate data streams), named by the
// attribute's name without "user.", with its value's length as the size. A file system without
// extended attributes, or one that cannot list them, gives none.
[[nodiscard]] std::vector<StreamRecord> ReadStreamRecords(const UniqueFd& file);

}  // namespace platform
