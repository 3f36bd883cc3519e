// The six rendering passes, in their fixed order, each on the result of the one before.
//
// Why the one-pass rendering gives the passes' result: every token begins with "TAG_", which
// holds itself only at its start, so two occurrences overlap only where one ends in "T" and the
// other begins with that "T" ("...TEXT" + "AG_..."). Without overlaps, each pass replaces the
// same occurrences as the scan finds, and its replacements cannot form new ones with their
// neighbours: they are blanks or markup, which begin and end with units foreign to every token.
// Only a removal (the text form's titles) brings neighbours together, and the text before it
// cannot begin a new occurrence when its last unit is foreign to every token.
#include "report/markup_rendering.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "job/contract/markup_tokens.h"
#include "job/contract/unit_search.h"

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

constexpr std::u16string_view kTokenStart = u"TAG_";
constexpr std::size_t kBatch = 8192;

// Whether `part` stands in `text` at `at`, where it fits. A byte compare: std::char_traits of
// char16_t compares a unit at a time.
bool StandsAt(std::u16string_view text, std::size_t at, std::u16string_view part) {
  return std::memcmp(text.data() + at, part.data(), part.size() * sizeof(char16_t)) == 0;
}

// The first "TAG_" at or after `from`, or npos.
std::size_t FindTokenStart(std::u16string_view text, std::size_t from) {
  for (std::size_t at = FindUnit(text, kTokenStart.front(), from); at != std::u16string_view::npos;
       at = FindUnit(text, kTokenStart.front(), at + 1)) {
    if (text.size() - at >= kTokenStart.size() && StandsAt(text, at, kTokenStart)) return at;
  }
  return std::u16string_view::npos;
}

const RenderingPasses& PassesFor(MarkupForm form) {
  return form == MarkupForm::kText ? kTextPasses : kHtmlPasses;
}

// Whether `unit` occurs in a token: only such units can be part of one.
bool IsTokenUnit(char16_t unit) {
  for (const RenderingPass& pass : kTextPasses) {
    if (pass.token.find(unit) != std::u16string_view::npos) return true;
  }
  return false;
}

// The length of the end of `text` that may begin a token which the text after it completes:
// "T", "TA" or "TAG". A longer one would hold "TAG_", which is looked at as a token.
std::size_t TrailingTokenStart(std::u16string_view text) {
  for (std::size_t length = kTokenStart.size() - 1; length > 0; --length) {
    if (text.size() >= length &&
        text.substr(text.size() - length) == kTokenStart.substr(0, length)) {
      return length;
    }
  }
  return 0;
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

MarkupRenderer::MarkupRenderer(MarkupForm form, TextSink& out) : form_(form), out_(out) {
  const RenderingPasses& passes = PassesFor(form);
  // Built from the last pass back, so that each one can hand its result to the next.
  TextSink* next = &out;
  for (std::size_t i = passes.size(); i-- > 0;) {
    chain_[i].emplace(passes[i].token, passes[i].replacement, *next);
    next = &*chain_[i];
  }
  batch_.reserve(kBatch + kTokenStart.size());
}

void MarkupRenderer::Write(std::u16string_view text) {
  if (carry_.empty()) {
    Process(text, false);
    return;
  }
  work_.assign(carry_);
  work_.append(text);
  carry_.clear();
  Process(work_, false);
}

void MarkupRenderer::Finish() {
  if (!carry_.empty()) {
    const std::u16string rest = std::move(carry_);
    carry_.clear();
    Process(rest, true);
  }
  if (in_chain_) {
    for (std::optional<TokenReplacer>& pass : chain_) pass->Finish();
    in_chain_ = false;
  }
  SendBatch(0);
}

// Renders `text`; unless it is `final`, the end of it that a later piece may complete is kept in
// `carry_` and rendered with that piece.
void MarkupRenderer::Process(std::u16string_view text, bool final) {
  const RenderingPasses& passes = PassesFor(form_);
  std::size_t at = 0;
  while (at < text.size()) {
    if (in_chain_) {
      const std::size_t line_end = text.find(u'\n', at);
      if (line_end == std::u16string_view::npos) {
        chain_[0]->Write(text.substr(at));
        return;
      }
      chain_[0]->Write(text.substr(at, line_end + 1 - at));
      at = line_end + 1;
      DrainChain();
      continue;
    }
    const std::size_t start = FindTokenStart(text, at);
    if (start == std::u16string_view::npos) {
      const std::size_t held = final ? 0 : TrailingTokenStart(text.substr(at));
      EmitPlain(text.substr(at, text.size() - at - held));
      if (held > 0) carry_.assign(text.substr(text.size() - held));
      return;
    }
    EmitPlain(text.substr(at, start - at));
    at = start;

    // The token that begins here, if one does; a piece that ends inside one waits for the next.
    const RenderingPass* match = nullptr;
    bool undecided = false;
    for (const RenderingPass& pass : passes) {
      const std::size_t available = std::min(pass.token.size(), text.size() - start);
      // The unit after "TAG_" and the last one tell the six tokens apart, so one compare in
      // full is made for each token found, not one for each pass.
      if (available == pass.token.size() &&
          (text[start + kTokenStart.size()] != pass.token[kTokenStart.size()] ||
           text[start + available - 1] != pass.token.back())) {
        continue;
      }
      if (!StandsAt(text, start, pass.token.substr(0, available))) continue;
      if (available == pass.token.size()) {
        match = &pass;
        break;
      }
      undecided = true;
    }
    if (match == nullptr && undecided && !final) {
      carry_.assign(text.substr(start));
      return;
    }
    if (match != nullptr) {
      const std::size_t end = start + match->token.size();
      bool overlaps = false;
      if (match->token.back() == kTokenStart.front()) {
        const std::u16string_view rest = kTokenStart.substr(1);
        const std::size_t available = std::min(rest.size(), text.size() - end);
        if (StandsAt(text, end, rest.substr(0, available))) {
          if (available < rest.size() && !final) {
            carry_.assign(text.substr(start));
            return;
          }
          overlaps = available == rest.size();
        }
      }
      const bool may_join = match->replacement.empty() && IsTokenUnit(previous_);
      if (!overlaps && !may_join) {
        if (!match->replacement.empty()) {
          batch_.append(match->replacement);
          previous_ = match->replacement.back();
        }
        at = end;
        continue;
      }
    }
    // Pieces of tokens that the passes must sort out one after the other: the rest of this line
    // goes through the chain.
    StartChain();
  }
}

void MarkupRenderer::EmitPlain(std::u16string_view text) {
  if (text.empty()) return;
  previous_ = text.back();
  if (text.size() < kBatch) {
    batch_.append(text);
    if (batch_.size() >= kBatch) SendBatch(kTokenStart.size() - 1);
    return;
  }
  // A long stretch goes on as it is, but for its last units, which a chain may still need.
  SendBatch(0);
  const std::size_t kept = kTokenStart.size() - 1;
  out_.Write(text.substr(0, text.size() - kept));
  batch_.assign(text.substr(text.size() - kept));
}

// Passes on all that is rendered but the last `keep` units.
void MarkupRenderer::SendBatch(std::size_t keep) {
  if (batch_.size() <= keep) return;
  const std::size_t count = batch_.size() - keep;
  out_.Write(std::u16string_view(batch_).substr(0, count));
  batch_.erase(0, count);
}

// The chain starts idle, so it is given the rendered units that may begin a token with what
// follows them.
void MarkupRenderer::StartChain() {
  const std::size_t held = TrailingTokenStart(batch_);
  const std::u16string start = batch_.substr(batch_.size() - held);
  batch_.resize(batch_.size() - held);
  SendBatch(0);
  if (!start.empty()) chain_[0]->Write(start);
  in_chain_ = true;
}

// After a line end every pass holds nothing back, so each one can pass on all it has.
void MarkupRenderer::DrainChain() {
  for (std::optional<TokenReplacer>& pass : chain_) pass->Finish();
  in_chain_ = false;
  previous_ = u'\n';
}

std::u16string RenderAsText(std::u16string report) {
  return Render(std::move(report), MarkupForm::kText);
}

std::u16string RenderAsHtml(std::u16string report) {
  return Render(std::move(report), MarkupForm::kHtml);
}

}  // namespace tarvil
