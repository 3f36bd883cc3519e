// ErrorReporter: messages go to the platform's message box, or to the destination given.
#include "job/contract/error_reporter.h"

#include "job/contract/buffer_limits.h"
#include "platform/message_box.h"

namespace tarvil {

int ErrorReporter::Show() {
  if (report_sink_ != nullptr) report_sink_->Flush();
  if (destination_ != nullptr) {
    destination_->Take(message_);
    return platform::IDOK;
  }
  return platform::MessageBoxW(nullptr, message_, u"ERROR", platform::MB_OK);
}

void ErrorReporter::ShowIfCut(const ReportText& report) {
  if (!report.IsCut() || cut_shown_) return;
  cut_shown_ = true;
  ShowError(u"%s", kReportTooLongMessage);
}

}  // namespace tarvil
