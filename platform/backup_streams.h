// Alternate data streams: the named streams of an open file, each with its size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/win_error.h"

namespace platform {

// One named stream: its name and the size of its data in bytes.
struct StreamRecord {
  std::u16string name;
  std::uint64_t Size = 0;
};

// The named streams of an open file into `records`, in the order the system delivers them. What a
// stream is on each system is the implementation's (on Linux: one per "user." extended
// attribute, where ntfs-3g shows a file's NTFS alternate data streams, named by the attribute's
// name without "user.", with its value's length as the size). A file system without streams gives
// none and no error.
DWORD ReadStreamRecords(const File& file, std::vector<StreamRecord>& records);

}  // namespace platform
