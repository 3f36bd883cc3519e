// ErrorReporter: the program's one error channel, a message shown with the caption "ERROR".
#pragma once

#include <string>
#include <string_view>

#include "job/contract/report_text.h"
#include "job/contract/text_format.h"

namespace tarvil {

// Where the messages of a reporter go when they are not to be shown in the message box: the
// scan gathers a file's messages into its object instead.
class MessageDestination {
 public:
  MessageDestination() = default;
  MessageDestination(const MessageDestination&) = delete;
  MessageDestination& operator=(const MessageDestination&) = delete;
  // Receives one whole message; the text is valid only during the call.
  virtual void Take(std::u16string_view message) = 0;

 protected:
  ~MessageDestination() = default;
};

class ErrorReporter {
 public:
  // Shows every message in the platform's message box.
  ErrorReporter() = default;
  // Hands every message to `destination`, which must outlive the reporter, instead.
  explicit ErrorReporter(MessageDestination& destination) : destination_(&destination) {}

  // Formats the message (see AppendFormat) and shows it; returns the button pressed, which no
  // caller needs. The run always goes on afterwards.
  template <typename... Args>
  int ShowError(std::u16string_view format, const Args&... args) {
    message_.clear();
    AppendFormat(message_, format, {FormatArg(args)...});
    return Show();
  }

  // Shows kReportTooLongMessage once when `report` has been cut, however often it is asked.
  void ShowIfCut(const ReportText& report);

  // Messages shown from now on follow the text already written to `report_sink`: it is flushed
  // before each one, so that on a stream the report shares (2>&1) a message stands after the
  // text it concerns. None: nothing to flush.
  void FollowText(TextSink* report_sink) { report_sink_ = report_sink; }

  // The last message shown.
  [[nodiscard]] std::u16string_view Message() const { return message_; }

 private:
  int Show();

  MessageDestination* destination_ = nullptr;  // none: the message box
  std::u16string message_;
  TextSink* report_sink_ = nullptr;
  bool cut_shown_ = false;
};

}  // namespace tarvil
