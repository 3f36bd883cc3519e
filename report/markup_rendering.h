// The rendering of the six markup tokens, as plain text or as HTML, on text in pieces.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "job/text_sink.h"
#include "report/replace_all.h"

namespace tarvil {

enum class MarkupForm { kText, kHtml };

// The six passes in their fixed order, each on the result of the one before, as a chain that
// text flows through: whatever one pass lets go the next one takes at once.
class MarkupRenderer final : public TextSink {
 public:
  MarkupRenderer(MarkupForm form, TextSink& out);

  void Write(std::u16string_view text) override;
  // The end of the report: every pass lets go of what it held back.
  void Finish();

 private:
  std::array<std::optional<TokenReplacer>, 6> passes_;
};

// Headings lose their tokens; facts and item headings get one blank on each side.
[[nodiscard]] std::u16string RenderAsText(std::u16string report);

// Facts become list items, item headings bold, and each heading closes the list before it
// and opens the next one.
[[nodiscard]] std::u16string RenderAsHtml(std::u16string report);

}  // namespace tarvil
