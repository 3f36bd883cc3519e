// Delivery of a report as it is produced: on the console, as a .txt file or as an .html page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "job/contract/text_sink.h"
#include "platform/report_output.h"
#include "platform/win_types.h"

namespace tarvil {

// Where the rendered report goes. Text is written through a bounded buffer as it comes; after a
// failed write everything else is dropped, and Finish tells whether the report arrived whole.
class ReportDelivery : public TextSink {
 public:
  [[nodiscard]] virtual bool Failed() const = 0;
  // Writes out the rest and puts the report in place; the Windows code of the failure when it
  // could not be delivered whole, ERROR_SUCCESS when it was.
  [[nodiscard]] virtual platform::DWORD Finish() = 0;

 protected:
  ~ReportDelivery() = default;
};

// Standard output, as UTF-8. Every character is written as it stands (a "%" stays a "%"); the
// escapes of undecodable name bytes become those bytes again.
class ConsoleDelivery final : public ReportDelivery {
 public:
  ConsoleDelivery() = default;
  // The same bytes, written to `destination` instead: for tests and the fuzz harness.
  explicit ConsoleDelivery(platform::ByteDestination& destination) : output_(destination) {}
  void Write(std::u16string_view text) override { (void)output_.Write(text); }
  // A message on standard error follows the report text before it, also on a shared stream.
  void Flush() override { (void)output_.Flush(); }
  [[nodiscard]] bool Failed() const override { return output_.Failed(); }
  [[nodiscard]] platform::DWORD Finish() override { return output_.Finish(); }

 private:
  platform::StandardOutput output_;
};

// A new file that replaces `file_name` when it is whole, holding the report as UTF-16LE:
// exactly the characters the console would show. The HTML page starts with the byte-order
// mark FF FE: without a mark or a charset declaration a browser shows a UTF-16 page as text
// full of NUL bytes. No message shares its stream, so it is written only as its buffer fills.
class FileDelivery final : public ReportDelivery {
 public:
  FileDelivery(std::u16string_view file_name, bool byte_order_mark);

  void Write(std::u16string_view text) override;
  [[nodiscard]] bool Failed() const override { return error_ != platform::ERROR_SUCCESS; }
  [[nodiscard]] platform::DWORD Finish() override;

 private:
  void WriteBuffered();

  std::optional<platform::ReplacingFile> file_;
  platform::DWORD error_;  // the code of the first failure, the file's creation included
  std::string bytes_;
};

// Keeps the whole rendered report in memory: for tests and the fuzz harness.
class StringDelivery final : public ReportDelivery {
 public:
  void Write(std::u16string_view text) override { text_.append(text); }
  [[nodiscard]] bool Failed() const override { return false; }
  [[nodiscard]] platform::DWORD Finish() override { return platform::ERROR_SUCCESS; }
  [[nodiscard]] std::u16string Take() { return std::move(text_); }

 private:
  std::u16string text_;
};

}  // namespace tarvil
