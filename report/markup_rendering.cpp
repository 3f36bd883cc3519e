// The six rendering passes, in their fixed order, each on the result of the one before.
#include "report/markup_rendering.h"

#include <string_view>

#include "job/markup_tokens.h"

namespace tarvil {
namespace {

struct RenderingPass {
  std::u16string_view token;
  std::u16string_view replacement;
};

using RenderingPasses = std::array<RenderingPass, 6>;

constexpr RenderingPasses kTextPasses = {{
    {kTagStartText, u" "},
    {kTagEndText, u" "},
    {kTagStartBold, u" "},
    {kTagEndBold, u" "},
    {kTagStartTitle, u""},
    {kTagEndTitle, u""},
}};

constexpr RenderingPasses kHtmlPasses = {{
    {kTagStartText, u"<LI>"},
    {kTagEndText, u"</LI>"},
    {kTagStartBold, u"<br/><br/><strong>"},
    {kTagEndBold, u"</strong>"},
    {kTagStartTitle, u"</UL><h2>"},
    {kTagEndTitle, u"</h2><UL>"},
}};

std::u16string Render(std::u16string report, MarkupForm form) {
  std::u16string rendered;
  StringSink sink(rendered);
  MarkupRenderer renderer(form, sink);
  renderer.Write(report);
  renderer.Finish();
  return rendered;
}

}  // namespace

MarkupRenderer::MarkupRenderer(MarkupForm form, TextSink& out) {
  const RenderingPasses& passes = form == MarkupForm::kText ? kTextPasses : kHtmlPasses;
  // Built from the last pass back, so that each one can hand its result to the next.
  TextSink* next = &out;
  for (std::size_t i = passes.size(); i-- > 0;) {
    passes_[i].emplace(passes[i].token, passes[i].replacement, *next);
    next = &*passes_[i];
  }
}

void MarkupRenderer::Write(std::u16string_view text) { passes_[0]->Write(text); }

void MarkupRenderer::Finish() {
  for (std::optional<TokenReplacer>& pass : passes_) pass->Finish();
}

std::u16string RenderAsText(std::u16string report) {
  return Render(std::move(report), MarkupForm::kText);
}

std::u16string RenderAsHtml(std::u16string report) {
  return Render(std::move(report), MarkupForm::kHtml);
}

}  // namespace tarvil
