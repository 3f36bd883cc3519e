// The program: the command line, the report job, and the writer that the options choose. The
// system's entry point (platform/<system>/program_entry.cpp) starts it with its command line.
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/usage_text.h"
#include "job/report_job.h"
#include "platform/program_entry.h"

int platform::ProgramMain(const platform::ArgumentReader& read_arguments) {
  try {
    const std::vector<std::u16string> arguments = read_arguments();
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
