// RunScanBatch: a whole run of tarvil-scan, from its options to its exit status.
#pragma once

#include "platform/win_types.h"
#include "scan/object_order.h"
#include "scan/scan_command_line.h"

namespace tarvil {

inline constexpr int kExitScanComplete = 0;
inline constexpr int kExitWrongCommandLine = 1;
// The output could not be delivered whole (or its input was cut short); a message said why,
// unless the reader of standard output went away.
inline constexpr int kExitScanFailed = 2;

// The walk runs on a thread of its own, ahead of the workers, which scan one file each at a
// time; the objects meet in one ObjectOrder, and the progress line is drawn by the caller's
// thread while it waits.
[[nodiscard]] int RunScanBatch(const ScanOptions& options);

// The same threads over the paths of `options` (its lists, output and progress choice aside),
// each object with its line end written to `destination`, in the batch's order, for a caller
// that takes the objects itself. The code of the first failure (of the destination, or of a
// temporary file), ERROR_SUCCESS when every object was written.
[[nodiscard]] platform::DWORD ScanToDestination(const ScanOptions& options,
                                                ByteDestination& destination);

}  // namespace tarvil
