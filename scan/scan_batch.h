// RunScanBatch: a whole run of tarvil-scan, from its options to its exit status.
#pragma once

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

}  // namespace tarvil
