// The command line: the exit statuses, the output choice of the third argument, the refusals.
#pragma once

#include <exception>
#include <string_view>

#include "platform/console.h"

namespace tarvil {

inline constexpr int kExitReportRun = 0;
// The report could not be delivered whole (the file could not be written, standard output
// failed); a message said why.
inline constexpr int kExitDeliveryFailed = 2;
// Only a fault of the program (exhausted memory, say) reaches the last-resort handler: a status of
// its own tells it apart from a report that could not be delivered.
inline constexpr int kExitInternalFailure = 3;

enum class OutputChoice { kTextFile, kXml, kHtmlFile, kUnknown };

// The third argument, compared whole and with case: "TXT", "tx" or "txt " are not choices.
inline OutputChoice ChooseOutput(std::u16string_view third_argument) {
  if (third_argument == u"txt") return OutputChoice::kTextFile;
  if (third_argument == u"xml") return OutputChoice::kXml;
  if (third_argument == u"html") return OutputChoice::kHtmlFile;
  return OutputChoice::kUnknown;
}

inline void PrintXmlRefusal() {
  (void)platform::WriteStandardOutput("Sorry but XML is not supported in this version\n");
}

// The line of the last-resort handler, with the failure's own description when it has one.
// Called only inside a catch block, where `throw;` recovers the exception in flight.
inline void PrintInternalFailure() noexcept {
  (void)platform::WriteStandardError("ERROR: internal failure, the run was stopped");
  try {
    throw;
  } catch (const std::exception& failure) {
    (void)platform::WriteStandardError(": ");
    (void)platform::WriteStandardError(failure.what());
  } catch (...) {
  }
  (void)platform::WriteStandardError("\n");
}

}  // namespace tarvil
