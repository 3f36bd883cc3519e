// The stream records of a backup sequence, as Windows' BackupRead delivers a file: for each
// stream a 20-byte header (dwStreamId, dwStreamAttributes, the 64-bit Size, dwStreamNameSize),
// the UTF-16 name of that many bytes, then Size bytes of data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/backup_streams.h"

namespace platform {

// Where the bytes of a sequence come from: the system's backup interface, or recorded bytes.
class BackupSequence {
 public:
  BackupSequence() = default;
  BackupSequence(const BackupSequence&) = delete;
  BackupSequence& operator=(const BackupSequence&) = delete;
  // Reads up to `size` of the next bytes; how many came, 0 at the end or after a failure.
  virtual std::size_t Read(std::uint8_t* buffer, std::size_t size) = 0;
  // Skips `size` bytes of the current stream's data; false when it could not.
  virtual bool Skip(std::uint64_t size) = 0;

 protected:
  ~BackupSequence() = default;
};

// The records of `sequence` that name a stream, in the order delivered. A name has the form
// colon, stream name, colon, stream type (":x:$DATA"): each colon after the first unit ends a
// name, which gets a record with the stream's whole Size; zero units are left out and what
// follows the last colon (the type) is not a name. The main data stream has no name and gives
// no record. The walk ends at a header that is not there whole, at a skip that fails, or at a
// name longer than any file system gives (the sequence is then not what it should be).
void ReadBackupRecords(BackupSequence& sequence, std::vector<StreamRecord>& records);

}  // namespace platform
