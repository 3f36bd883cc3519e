// EscapeHtml: keeps text from the examined file from turning into markup on the HTML page.
#pragma once

#include <string>
#include <string_view>

#include "job/contract/text_sink.h"

namespace tarvil {

// Passes text on with each "&", "<" and ">" replaced by its character reference; nothing else
// changes. The markup tokens hold none of the three, so they survive for the rendering.
class HtmlEscapingSink final : public TextSink {
 public:
  explicit HtmlEscapingSink(TextSink& next) : next_(next) {}
  void Write(std::u16string_view text) override;
  void Flush() override { next_.Flush(); }

 private:
  TextSink& next_;
  std::u16string escaped_;  // one piece, escaped
};

// The whole `text` escaped as HtmlEscapingSink does it.
[[nodiscard]] std::u16string EscapeHtml(std::u16string_view text);

}  // namespace tarvil
