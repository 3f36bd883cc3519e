// tarvil-scan: the command line, then the batch that writes one JSON object per file. The
// system's entry point (platform/<system>/program_entry.cpp) starts it with its command line.
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/release_version.h"
#include "platform/console.h"
#include "platform/program_entry.h"
#include "scan/scan_batch.h"
#include "scan/scan_command_line.h"

int platform::ProgramMain(const platform::ArgumentReader& read_arguments) {
  try {
    const tarvil::ScanCommandLine command_line = tarvil::ParseScanCommandLine(read_arguments());
    switch (command_line.action) {
      case tarvil::ScanAction::kHelp:
        (void)platform::WriteStandardOutput(tarvil::ScanUsageText());
        return tarvil::kExitScanComplete;
      case tarvil::ScanAction::kVersion:
        (void)platform::WriteStandardOutput("tarvil-scan (tarvil) " TARVIL_RELEASE_VERSION "\n");
        return tarvil::kExitScanComplete;
      case tarvil::ScanAction::kWrongCommandLine:
        (void)platform::WriteStandardError(command_line.problem);
        (void)platform::WriteStandardError(tarvil::ScanUsageText());
        return tarvil::kExitWrongCommandLine;
      case tarvil::ScanAction::kScan:
        break;
    }
    return tarvil::RunScanBatch(command_line.options);
  } catch (...) {
    // Our code throws nothing; this is reached only by a fault such as exhausted memory.
    tarvil::PrintInternalFailure();
    return tarvil::kExitInternalFailure;
  }
}
