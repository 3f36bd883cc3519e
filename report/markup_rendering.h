// The rendering of the six markup tokens, as plain text or as HTML, on text in pieces.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "job/contract/text_sink.h"
#include "report/replace_all.h"

namespace tarvil {

enum class MarkupForm { kText, kHtml };

// The six passes in their fixed order, each on the result of the one before, with the results
// of running them one after the other over the whole report.
//
// Report text is rendered in one pass: each token the dumpers wrote is replaced where it
// stands. That gives the six passes' result wherever no token overlaps another and no removal
// (the text form's titles) can join the text around it into a new token. Where one could (text
// from the examined file that holds pieces of tokens), the rest of that line goes through the
// six passes as a chain of TokenReplacers instead, and the one-pass rendering resumes after the
// line: a token never spans a line end, so lines are rendered independently.
class MarkupRenderer final : public TextSink {
 public:
  MarkupRenderer(MarkupForm form, TextSink& out);

  void Write(std::u16string_view text) override;
  // The end of the report: everything held back goes on.
  void Finish();

 private:
  void Process(std::u16string_view text, bool final);
  void EmitPlain(std::u16string_view text);
  void SendBatch(std::size_t keep);
  void StartChain();
  void DrainChain();

  MarkupForm form_;
  TextSink& out_;
  std::array<std::optional<TokenReplacer>, 6> chain_;
  bool in_chain_ = false;      // the current line goes through the chain
  std::u16string carry_;       // the end of the last piece, which the next one may complete
  std::u16string work_;        // carry and piece together
  std::u16string batch_;       // rendered units on their way to `out_`
  char16_t previous_ = u'\n';  // the last unit rendered; a line end before the first
};

// Headings lose their tokens; facts and item headings get one blank on each side.
[[nodiscard]] std::u16string RenderAsText(std::u16string report);

// Facts become list items, item headings bold, and each heading closes the list before it
// and opens the next one.
[[nodiscard]] std::u16string RenderAsHtml(std::u16string report);

}  // namespace tarvil
