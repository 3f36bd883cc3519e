// The plain-text and HTML renderings of the markup tokens.
#include "report/markup_rendering.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "job/contract/markup_tokens.h"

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

TEST(MarkupRenderingTest, GivesTheSixPassesResultOnTextInAnyPieces) {
  std::mt19937 random(2026);
  for (int round = 0; round < 20000; ++round) {
    const std::u16string text = RandomReport(random);
    for (const bool html : {false, true}) {
      std::u16string rendered;
      StringSink sink(rendered);
      MarkupRenderer renderer(html ? MarkupForm::kHtml : MarkupForm::kText, sink);
      for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 20)(random);
        renderer.Write(std::u16string_view(text).substr(at, length));
        at += length;
      }
      renderer.Finish();
      ASSERT_EQ(rendered, SixPassesAsStated(text, html))
          << (html ? "html: " : "text: ") << std::string(text.begin(), text.end());
    }
  }
}

}  // namespace
}  // namespace tarvil::test
