// What the facts of a Linux file become in Windows terms: the attribute word and the times.
//
// GetFileAttributesExW takes the attribute word from the file's "system.ntfs_attrib" extended
// attribute where it has one (a file on an NTFS volume mounted with ntfs-3g) and otherwise
// derives it as below. The creation time is the birth time where the file system records one,
// else the status change time; last access is atime, last write mtime.
#pragma once

#include <cstdint>

#include "platform/file_attributes.h"

namespace platform {

// What the attribute word is derived from on a file system without NTFS attributes.
struct NativeFileFacts {
  bool owner_can_write = false;
  bool dot_name = false;  // the base name begins with "." (and is neither "." nor "..")
  bool regular_file = false;
  bool directory = false;
  bool compressed = false;  // as statx reports it
  bool encrypted = false;
};

// READONLY without the owner's write permission, HIDDEN for a dot name, ARCHIVE for a regular
// file, COMPRESSED and ENCRYPTED as reported, DIRECTORY for a directory, and NORMAL only when
// none of READONLY, HIDDEN, ARCHIVE, COMPRESSED and ENCRYPTED is set. SYSTEM and OFFLINE have no
// meaning here and are never set.
[[nodiscard]] DWORD DeriveFileAttributes(const NativeFileFacts& facts);

}  // namespace platform
