// The six rendering passes, in their fixed order, each on the result of the one before.
#include "report/markup_rendering.h"

#include <string_view>

#include "job/markup_tokens.h"
#include "report/replace_all.h"

namespace tarvil {
namespace {

struct RenderingPass {
  std::u16string_view token;
  std::u16string_view replacement;
};

constexpr RenderingPass kTextPasses[] = {
    {kTagStartText, u" "}, {kTagEndText, u" "},   {kTagStartBold, u" "},
    {kTagEndBold, u" "},   {kTagStartTitle, u""}, {kTagEndTitle, u""},
};

constexpr RenderingPass kHtmlPasses[] = {
    {kTagStartText, u"<LI>"},
    {kTagEndText, u"</LI>"},
    {kTagStartBold, u"<br/><br/><strong>"},
    {kTagEndBold, u"</strong>"},
    {kTagStartTitle, u"</UL><h2>"},
    {kTagEndTitle, u"</h2><UL>"},
};

template <std::size_t N>
std::u16string Render(std::u16string report, const RenderingPass (&passes)[N]) {
  for (const RenderingPass& pass : passes) {
    report = ReplaceAll(std::move(report), pass.token, pass.replacement);
  }
  return report;
}

}  // namespace

std::u16string RenderAsText(std::u16string report) {
  return Render(std::move(report), kTextPasses);
}

std::u16string RenderAsHtml(std::u16string report) {
  return Render(std::move(report), kHtmlPasses);
}

}  // namespace tarvil
