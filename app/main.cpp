// The entry point: the command line, the report job, and the writer that the options choose.
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/usage_text.h"
#include "job/report_job.h"

int main(int argc, char* argv[]) {
  try {
    const std::vector<std::u16string> arguments = tarvil::ArgumentsAfterProgramName(argc, argv);
    if (arguments.empty()) return tarvil::PrintUsage();

    // The job only keeps the path here; the file is first touched by a writer.
    tarvil::ReportJob job;
    job.SetPath(arguments[0].c_str());
    if (arguments.size() == 1) {
      return job.WriteTextReport(tarvil::TextDestination::kConsole) ? tarvil::kExitReportRun
                                                                    : tarvil::kExitDeliveryFailed;
    }
    // The second argument, written "-o" in the usage text, is never examined.
    if (arguments.size() != 3) return tarvil::PrintUsage();
    switch (tarvil::ChooseOutput(arguments[2])) {
      case tarvil::OutputChoice::kTextFile:
        if (!job.WriteTextReport(tarvil::TextDestination::kFile)) {
          return tarvil::kExitDeliveryFailed;
        }
        break;
      case tarvil::OutputChoice::kXml:
        tarvil::PrintXmlRefusal();
        break;
      case tarvil::OutputChoice::kHtmlFile:
        if (!job.WriteHtmlReport()) return tarvil::kExitDeliveryFailed;
        break;
      case tarvil::OutputChoice::kUnknown:
        return tarvil::PrintUsage();
    }
    return tarvil::kExitReportRun;
  } catch (...) {
    // Our code throws nothing; this is reached only by a fault such as exhausted memory.
    tarvil::PrintInternalFailure();
    return tarvil::kExitInternalFailure;
  }
}
