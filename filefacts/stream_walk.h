// The stream walk: the named streams of an open file, each with its size, as typed facts.
#pragma once

#include <cstdint>
#include <string_view>

#include "job/contract/error_reporter.h"
#include "platform/files.h"

namespace tarvil {

// Receives the streams in the order the system delivers them.
class StreamVisitor {
 public:
  StreamVisitor() = default;
  StreamVisitor(const StreamVisitor&) = delete;
  StreamVisitor& operator=(const StreamVisitor&) = delete;
  // A stream's own name (without the colons and the type of the system's form) and the size of
  // its data in bytes; the name is valid during the call. False when the visitor wants no more.
  virtual bool OnStream(std::u16string_view name, std::uint64_t size) = 0;

 protected:
  ~StreamVisitor() = default;
};

// Enables the backup privilege where the system has one, so that the streams of every file the
// account may back up can be read; a failed step is shown on `errors` with its code ("Open
// Process Token failed, code: %d", "Lookup Privilege failed, code: %d", "Adjust Privilege
// failed, code: %d").
void EnableBackupPrivilege(ErrorReporter& errors);

// Hands every named stream of `file` to `visitor`; a file whose streams cannot be listed has
// none.
void WalkStreams(const platform::File& file, StreamVisitor& visitor);

}  // namespace tarvil
