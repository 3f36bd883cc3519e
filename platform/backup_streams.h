// Alternate data streams: the named streams of an open file, each with its size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/win_error.h"

namespace platform {

// One named stream: its name and the size of its data in bytes.
struct StreamRecord {
  std::u16string name;
  std::uint64_t Size = 0;
};

// The step of enabling the backup privilege that failed.
enum class PrivilegeStep { kOpenProcessToken, kLookupPrivilege, kAdjustPrivilege };

// Enables "SeBackupPrivilege" in the token of this process where the system has such a thing
// (Windows), so that the streams of every file the account may back up can be read. An account
// that does not hold the privilege is no failure: the streams are then read as far as its own
// rights allow. ERROR_SUCCESS, or the code of the failed call with `failed` naming it. On Linux
// reading the streams needs no privilege, and this succeeds at once.
[[nodiscard]] DWORD EnableBackupPrivilege(PrivilegeStep& failed);

// Opens a file for reading its streams: for reading, with backup semantics where the system
// has them (Windows); otherwise as OpenExistingForReading.
[[nodiscard]] DWORD OpenForBackup(std::u16string_view path, File& file);

// The named streams of an open file into `records`, in the order the system delivers them.
// What a stream is on each system is the implementation's: on Windows the alternate data streams
// from BackupRead (see backup_sequence.h); on Linux one per "user." extended attribute, where
// ntfs-3g shows a file's NTFS alternate data streams, named by the attribute's name without
// "user.", with its value's length as the size. A file system without streams gives none and no
// error.
DWORD ReadStreamRecords(const File& file, std::vector<StreamRecord>& records);

}  // namespace platform
