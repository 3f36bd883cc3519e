// The rendering of the six markup tokens, as plain text or as HTML, on text in pieces.
#pragma once

#include <optional>
#include <string>

#include "job/contract/text_sink.h"
#include "report/removal_pass.h"
#include "report/replacement_passes.h"

namespace tarvil {

enum class MarkupForm { kText, kHtml };

// The six rendering passes in their fixed order, each on the result of the one before, with the
// result of running them one after the other over the whole report; each pass replaces the
// leftmost occurrence of its token and searches again from the beginning until none is left.
//
// Every replacement but the text form's two removals begins and ends with a unit foreign to
// every token, so those passes are done together by ReplacementPasses, in one pass over the text
// and with a bounded look ahead. The text form's removals of the title tokens can join the text
// on both sides of what they remove into new occurrences; each is a RemovalPass of its own, run
// on what the passes before it give.
class MarkupRenderer final : public TextSink {
 public:
  MarkupRenderer(MarkupForm form, TextSink& out);

  void Write(std::u16string_view text) override;
  // Passes on everything that no later text can change, and flushes `out`.
  void Flush() override;
  // The end of the report: everything held back goes on.
  void Finish();

 private:
  std::optional<RemovalPass> end_title_removal_;
  std::optional<RemovalPass> start_title_removal_;
  ReplacementPasses replacements_;
};

// Headings lose their tokens; facts and item headings get one blank on each side.
[[nodiscard]] std::u16string RenderAsText(std::u16string report);

// Facts become list items, item headings bold, and each heading closes the list before it
// and opens the next one.
[[nodiscard]] std::u16string RenderAsHtml(std::u16string report);

}  // namespace tarvil
