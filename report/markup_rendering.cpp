// The six rendering passes of each form, and how the renderer chains them.
#include "report/markup_rendering.h"

#include <array>

#include "job/contract/markup_tokens.h"

namespace tarvil {
namespace {

// The text form's first four passes; its last two remove the title tokens.
constexpr std::array<RenderingPass, 4> kTextReplacements = {{
    {kTagStartText, u" "},
    {kTagEndText, u" "},
    {kTagStartBold, u" "},
    {kTagEndBold, u" "},
}};

constexpr std::array<RenderingPass, 6> kHtmlReplacements = {{
    {kTagStartText, u"<LI>"},
    {kTagEndText, u"</LI>"},
    {kTagStartBold, u"<br/><br/><strong>"},
    {kTagEndBold, u"</strong>"},
    {kTagStartTitle, u"</UL><h2>"},
    {kTagEndTitle, u"</h2><UL>"},
}};

// The passes that come before the removals, if any, hand their text to the first removal.
TextSink& RemovalsBefore(MarkupForm form, std::optional<RemovalPass>& start_title,
                         std::optional<RemovalPass>& end_title, TextSink& out) {
  if (form == MarkupForm::kHtml) return out;
  end_title.emplace(kTagEndTitle, out);
  start_title.emplace(kTagStartTitle, *end_title);
  return *start_title;
}

std::u16string Render(std::u16string report, MarkupForm form) {
  std::u16string rendered;
  StringSink sink(rendered);
  MarkupRenderer renderer(form, sink);
  renderer.Write(report);
  renderer.Finish();
  return rendered;
}

}  // namespace

MarkupRenderer::MarkupRenderer(MarkupForm form, TextSink& out)
    : replacements_(form == MarkupForm::kText ? std::span<const RenderingPass>(kTextReplacements)
                                              : std::span<const RenderingPass>(kHtmlReplacements),
                    RemovalsBefore(form, start_title_removal_, end_title_removal_, out)) {}

void MarkupRenderer::Write(std::u16string_view text) { replacements_.Write(text); }

void MarkupRenderer::Flush() { replacements_.Flush(); }

void MarkupRenderer::Finish() {
  replacements_.Finish();
  if (start_title_removal_) start_title_removal_->Finish();
  if (end_title_removal_) end_title_removal_->Finish();
}

std::u16string RenderAsText(std::u16string report) {
  return Render(std::move(report), MarkupForm::kText);
}

std::u16string RenderAsHtml(std::u16string report) {
  return Render(std::move(report), MarkupForm::kHtml);
}

}  // namespace tarvil
