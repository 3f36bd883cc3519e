// The console's encoding in the fuzz harnesses: the real encoder and 64 KiB buffer, flushed the
// real way, with every byte written checked and dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/report_output.h"
#include "platform/win_error.h"
#include "report/markup_rendering.h"
#include "report/report_delivery.h"

namespace tarvil {

// Takes the bytes the console would get. Report text is valid UTF-8 on the console whatever the
// file holds (unpaired surrogates become U+FFFD; the scratch file's own name is ASCII), and the
// encoder only ever writes whole characters, so each write is checked on its own; a fault stops
// the run where the fuzzer sees it.
class CheckedConsoleBytes final : public platform::ByteDestination {
 public:
  platform::DWORD WriteBytes(std::string_view bytes) override {
    if (!IsWholeUtf8(bytes)) __builtin_trap();
    return platform::ERROR_SUCCESS;
  }

 private:
  static bool IsWholeUtf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
      const auto lead = static_cast<std::uint8_t>(bytes[at]);
      const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      if ((lead >= 0x80 && lead < 0xC2) || lead > 0xF4 || bytes.size() - at < length) return false;
      for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<std::uint8_t>(bytes[at + i]) & 0xC0) != 0x80) return false;
      }
      at += length;
    }
    return true;
  }
};

// Report text rendered as the text form and written to a checked console.
class CheckedConsole {
 public:
  CheckedConsole() : console_(bytes_), renderer_(MarkupForm::kText, console_) {}
  [[nodiscard]] TextSink& Sink() { return renderer_; }
  void Finish() {
    renderer_.Finish();
    (void)console_.Finish();
  }

 private:
  CheckedConsoleBytes bytes_;
  ConsoleDelivery console_;
  MarkupRenderer renderer_;
};

}  // namespace tarvil
