// The plain-text and HTML renderings of the markup tokens.
#include "report/markup_rendering.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "job/contract/markup_tokens.h"
#include "report/replacement_passes.h"

namespace tarvil::test {
namespace {

constexpr std::u16string_view kMarkedUpReport =
    u"File Name: app.exe\n"
    u"TAG_START_TITLEFile Attributes:TAG_END_TITLE\n"
    u"TAG_START_TEXTFile Size: 1024 bytesTAG_END_TEXT\n"
    u"TAG_START_BOLDSection Name: .textTAG_END_BOLD\n"
    u"TAG_START_TEXTLanguage: 1033TAG_END_TEXTTAG_START_TEXTSize: 12TAG_END_TEXT\n"
    u"TAG_START_TEXTNo Resource Found.TAG_END_TEXT";

TEST(MarkupRenderingTest, TextDropsHeadingTokensAndPadsFacts) {
  EXPECT_EQ(RenderAsText(std::u16string(kMarkedUpReport)),
            u"File Name: app.exe\n"
            u"File Attributes:\n"
            u" File Size: 1024 bytes \n"
            u" Section Name: .text \n"
            u" Language: 1033  Size: 12 \n"
            u" No Resource Found. ");
}

TEST(MarkupRenderingTest, HtmlMakesHeadingsListsAndBoldItems) {
  EXPECT_EQ(RenderAsHtml(std::u16string(kMarkedUpReport)),
            u"File Name: app.exe\n"
            u"</UL><h2>File Attributes:</h2><UL>\n"
            u"<LI>File Size: 1024 bytes</LI>\n"
            u"<br/><br/><strong>Section Name: .text</strong>\n"
            u"<LI>Language: 1033</LI><LI>Size: 12</LI>\n"
            u"<LI>No Resource Found.</LI>");
}

// A later pass's token that an earlier pass's replacement completes is rendered too, and a
// token standing in data from the file is rendered like one a dumper wrote.
TEST(MarkupRenderingTest, TokensFormedAcrossPassesAreRendered) {
  EXPECT_EQ(RenderAsText(u"TAG_START_TAG_START_TITLETITLEName"), u"Name");
  EXPECT_EQ(RenderAsText(u"TAG_END_TAG_START_TITLETITLEName"), u"Name");
  EXPECT_EQ(RenderAsHtml(u"TAG_END_TAG_END_TITLETITLE"), u"TAG_END_</h2><UL>TITLE");
}

// The passes run once each, in order: a token that a later pass forms for an earlier one stays.
TEST(MarkupRenderingTest, EarlierPassesDoNotRunAgain) {
  EXPECT_EQ(RenderAsText(u"TAG_START_TAG_START_TITLETEXT"), u"TAG_START_TEXT");
}

// The six passes as stated: each one replaces the leftmost occurrence and searches again from
// the start, on the whole result of the one before.
std::u16string SixPassesAsStated(std::u16string text, bool html) {
  const std::u16string_view replacements[2][6] = {
      {u" ", u" ", u" ", u" ", u"", u""},
      {u"<LI>", u"</LI>", u"<br/><br/><strong>", u"</strong>", u"</UL><h2>", u"</h2><UL>"}};
  const std::u16string_view tokens[6] = {kTagStartText, kTagEndText,    kTagStartBold,
                                         kTagEndBold,   kTagStartTitle, kTagEndTitle};
  for (int pass = 0; pass < 6; ++pass) {
    for (std::size_t found; (found = text.find(tokens[pass])) != std::u16string::npos;) {
      text.replace(found, tokens[pass].size(), replacements[html ? 1 : 0][pass]);
    }
  }
  return text;
}

// Report-like texts: whole tokens, pieces of tokens, token letters, other text and line ends,
// which is where tokens overlap, removals join their neighbours, and pieces split tokens.
std::u16string RandomReport(std::mt19937& random) {
  const std::u16string_view tokens[6] = {kTagStartText, kTagEndText,    kTagStartBold,
                                         kTagEndBold,   kTagStartTitle, kTagEndTitle};
  const std::u16string_view others[] = {u"T",    u"A", u"TAG",  u"TAG_", u"_", u"TITLE", u"TEXT",
                                        u"BOLD", u"x", u": 12", u"\n",   u" ", u"&"};
  std::u16string text;
  for (int n = std::uniform_int_distribution<int>(0, 30)(random); n > 0; --n) {
    const int kind = std::uniform_int_distribution<int>(0, 3)(random);
    const std::u16string_view token = tokens[std::uniform_int_distribution<int>(0, 5)(random)];
    if (kind <= 1) {
      text += token;
    } else if (kind == 2) {
      const std::size_t a = std::uniform_int_distribution<std::size_t>(0, token.size())(random);
      const std::size_t b = std::uniform_int_distribution<std::size_t>(0, token.size())(random);
      text += token.substr(std::min(a, b), std::max(a, b) - std::min(a, b));
    } else {
      text += others[std::uniform_int_distribution<std::size_t>(0, std::size(others) - 1)(random)];
    }
  }
  return text;
}

// `text` through a MarkupRenderer in pieces of `min_piece` to `max_piece` units.
std::u16string RenderInPieces(std::u16string_view text, bool html, std::mt19937& random,
                              std::size_t min_piece, std::size_t max_piece) {
  std::u16string rendered;
  StringSink sink(rendered);
  MarkupRenderer renderer(html ? MarkupForm::kHtml : MarkupForm::kText, sink);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length =
        std::uniform_int_distribution<std::size_t>(min_piece, max_piece)(random);
    renderer.Write(text.substr(at, length));
    at += length;
  }
  renderer.Finish();
  return rendered;
}

TEST(MarkupRenderingTest, GivesTheSixPassesResultOnTextInAnyPieces) {
  std::mt19937 random(2026);
  for (int round = 0; round < 20000; ++round) {
    const std::u16string text = RandomReport(random);
    for (const bool html : {false, true}) {
      ASSERT_EQ(RenderInPieces(text, html, random, 0, 20), SixPassesAsStated(text, html))
          << (html ? "html: " : "text: ") << std::string(text.begin(), text.end());
    }
  }
}

// Long stretches without a token and pieces of ten thousand units and more, where whole
// blocks go on at once, between report-like texts as above.
TEST(MarkupRenderingTest, GivesTheSixPassesResultOnLongStretchesInLongPieces) {
  std::mt19937 random(8192);
  for (int round = 0; round < 12; ++round) {
    std::u16string text;
    while (text.size() < 80000) {
      text += RandomReport(random);
      const std::size_t stretch =
          std::uniform_int_distribution<std::size_t>(0, 3)(random) == 0
              ? std::uniform_int_distribution<std::size_t>(8000, 12000)(random)
              : std::uniform_int_distribution<std::size_t>(0, 40)(random);
      text.append(stretch, u"xT_\n"[round % 4]);
    }
    for (const bool html : {false, true}) {
      ASSERT_EQ(RenderInPieces(text, html, random, 10000, 30000), SixPassesAsStated(text, html))
          << (html ? "html" : "text") << " round " << round;
    }
  }
}

// Names built of token pieces, as a hostile file would give them: every unit could begin or
// continue a token, and one removal after another forms the next. (The passes as stated take a
// search from the start per occurrence, so the texts with many occurrences are kept short.)
TEST(MarkupRenderingTest, GivesTheSixPassesResultOnNamesOfTokenPieces) {
  const auto repeat = [](std::u16string_view piece, std::size_t count) {
    std::u16string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
  };
  const std::u16string names[] = {
      u"TAG_" + std::u16string(262144, u'T'),
      repeat(u"TAG_", 100000),
      repeat(u"TAG_START_", 1500) + repeat(u"TITLE", 1500),
      repeat(u"TAG_END_", 1500) + repeat(u"TAG_START_TITLETITLE", 1500),
      repeat(u"TAG_START_TEXTAG_END_TEXTAG_START_BOLD", 1000),
      repeat(u"TAG_END_TEXTAG_START_TEXTAG_END_TEXTAG_END_TEXT", 1000),
      repeat(u"\xD800\x4E00TAG_", 30000),
  };
  std::mt19937 random(65536);
  for (const std::u16string& name : names) {
    const std::u16string line = u"TAG_START_TEXTfunc: " + name + u" (Address: 0)TAG_END_TEXT\n";
    for (const bool html : {false, true}) {
      ASSERT_EQ(RenderInPieces(line, html, random, 1, 9000), SixPassesAsStated(line, html))
          << (html ? "html: " : "text: ") << std::string(name.begin(), name.begin() + 40);
    }
  }
}

// What the passes that replace hold back stays below a bound however the text is made: a few
// occurrences of look-ahead, not a run of token pieces.
TEST(MarkupRenderingTest, ReplacementPassesHoldBackAFewOccurrencesAtMost) {
  const RenderingPass passes[] = {
      {kTagStartText, u"<LI>"}, {kTagEndText, u"</LI>"},        {kTagStartBold, u"<b>"},
      {kTagEndBold, u"</b>"},   {kTagStartTitle, u"</UL><h2>"}, {kTagEndTitle, u"</h2><UL>"},
  };
  const std::u16string_view streams[] = {
      u"TAG_", u"T", u"TAG_START_TEXTA", u"TAG_END_TEXTA", u"TAG_END_TEX", u"G_",
  };
  std::u16string rendered;
  StringSink sink(rendered);
  ReplacementPasses replacements(passes, sink);
  std::mt19937 random(15);
  for (int i = 0; i < 200000; ++i) {
    replacements.Write(streams[std::uniform_int_distribution<std::size_t>(0, 5)(random)]);
    ASSERT_LE(replacements.HeldBack(), 6 * kTagStartTitle.size());
  }
  replacements.Finish();
}

}  // namespace
}  // namespace tarvil::test
