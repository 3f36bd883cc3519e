// ReplaceAll: the results of the restart-from-the-beginning algorithm, in one pass.
#include "report/replace_all.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "job/contract/markup_tokens.h"
#include "job/contract/text_sink.h"

namespace tarvil::test {
namespace {

// The algorithm as stated: replace the leftmost occurrence, then search again from the start.
// None when it has not finished after `max_replacements`.
std::optional<std::u16string> RestartReplaceAll(std::u16string text, std::u16string_view token,
                                                std::u16string_view replacement,
                                                std::size_t max_replacements) {
  for (std::size_t done = 0;; ++done) {
    const std::size_t found = text.find(token);
    if (found == std::u16string::npos) return text;
    if (done == max_replacements) return std::nullopt;
    text.replace(found, token.size(), replacement);
  }
}

struct ReplaceCase {
  std::u16string_view text;
  std::u16string_view token;
  std::u16string_view replacement;
  std::u16string_view expected;
};

constexpr ReplaceCase kReplaceCases[] = {
    {u"", u"ab", u"x", u""},
    {u"no token here", u"TAG", u"x", u"no token here"},
    {u"abab", u"ab", u"", u""},
    {u"aabb", u"ab", u"", u""},  // removing the inner pair forms the outer one
    {u"TAG_START_TAG_START_TITLETITLE", u"TAG_START_TITLE", u"", u""},
    {u"TAG_START_TAG_START_TITLETITLEx", u"TAG_START_TITLE", u"-", u"TAG_START_-TITLEx"},
    {u"aab", u"ab", u"ba", u"baa"},  // the replacement's own start completes a new occurrence
    {u"xTAG_END_TEXTy", u"TAG_END_TEXT", u"</LI>", u"x</LI>y"},
    {u"aaaa", u"aa", u"a", u"a"},
    // Units that share a low byte with the token's (U+0154 and 'T' 0x54) skip alike.
    {u"\u0154AG_END_TEXTxTAG_END_TEX\u0154TAG_END_TEXT", u"TAG_END_TEXT", u"-",
     u"\u0154AG_END_TEXTxTAG_END_TEX\u0154-"},
};

TEST(ReplaceAllTest, GivesTheRestartResultsOnChosenTexts) {
  for (const ReplaceCase& example : kReplaceCases) {
    EXPECT_EQ(ReplaceAll(std::u16string(example.text), example.token, example.replacement),
              example.expected)
        << std::string(example.text.begin(), example.text.end());
  }
}

// Texts made of pieces of the token (and of the replacement) are where replacements form new
// occurrences with their neighbours, so random texts are drawn from such pieces.
std::u16string RandomText(std::mt19937& random, std::u16string_view token,
                          std::u16string_view replacement) {
  std::uniform_int_distribution<int> piece_count(0, 12);
  std::uniform_int_distribution<int> kind(0, 3);
  std::u16string text;
  for (int n = piece_count(random); n > 0; --n) {
    switch (kind(random)) {
      case 0:
        text += token;
        break;
      case 1: {
        std::uniform_int_distribution<std::size_t> cut(0, token.size());
        const std::size_t a = cut(random), b = cut(random);
        text += token.substr(std::min(a, b), std::max(a, b) - std::min(a, b));
        break;
      }
      case 2:
        text += replacement;
        break;
      default:
        text += static_cast<char16_t>(u'a' + std::uniform_int_distribution<int>(0, 2)(random));
        break;
    }
  }
  return text;
}

std::u16string RandomWord(std::mt19937& random, std::size_t min_length, std::size_t max_length) {
  std::uniform_int_distribution<std::size_t> length(min_length, max_length);
  std::uniform_int_distribution<int> letter(0, 2);
  std::u16string word;
  for (std::size_t n = length(random); n > 0; --n) {
    word += static_cast<char16_t>(u'a' + letter(random));
  }
  return word;
}

TEST(ReplaceAllTest, MatchesTheRestartAlgorithmOnRandomTexts) {
  std::mt19937 random(20240611);
  struct Rule {
    std::u16string token;
    std::u16string replacement;
  };
  std::vector<Rule> rules = {
      {std::u16string(kTagStartTitle), u""},
      {std::u16string(kTagEndTitle), u""},
      {std::u16string(kTagStartText), u" "},
      {std::u16string(kTagStartTitle), u"</UL><h2>"},
      {std::u16string(kTagStartBold), u"TAG_START_"},
      {std::u16string(kTagEndBold), u"_BOLDTAG"},
  };
  // Short random tokens over three letters overlap themselves and their replacements often.
  while (rules.size() < 400) {
    Rule rule{RandomWord(random, 1, 4), RandomWord(random, 0, 5)};
    if (rule.replacement.find(rule.token) == std::u16string::npos) rules.push_back(rule);
  }
  std::size_t compared = 0;
  for (const Rule& rule : rules) {
    for (int round = 0; round < 50; ++round) {
      const std::u16string text = RandomText(random, rule.token, rule.replacement);
      const std::optional<std::u16string> expected =
          RestartReplaceAll(text, rule.token, rule.replacement, 2000);
      if (!expected) continue;  // its replacements keep forming new occurrences
      ASSERT_EQ(ReplaceAll(text, rule.token, rule.replacement), *expected)
          << "text " << std::string(text.begin(), text.end()) << " token "
          << std::string(rule.token.begin(), rule.token.end()) << " replacement "
          << std::string(rule.replacement.begin(), rule.replacement.end());
      ++compared;
    }
  }
  EXPECT_GT(compared, 15000u);
}

// The same text cut anywhere into pieces gives the same result: occurrences that span pieces,
// and those that a replacement forms with text from an earlier piece, are found all the same.
TEST(ReplaceAllTest, TextInRandomPiecesGivesTheWholeTextsResult) {
  std::mt19937 random(20261221);
  struct Rule {
    std::u16string token;
    std::u16string replacement;
  };
  std::vector<Rule> rules = {
      {std::u16string(kTagStartTitle), u""},
      {std::u16string(kTagEndText), u" "},
      {std::u16string(kTagStartBold), u"<b>"},
      {u"ab", u""},
      {u"aa", u"a"},
      {u"ab", u"ba"},
      {std::u16string(kTagEndTitle), u"TAG_"},
  };
  for (const Rule& rule : rules) {
    for (int round = 0; round < 400; ++round) {
      const std::u16string text = RandomText(random, rule.token, rule.replacement) +
                                  RandomText(random, rule.token, rule.replacement);
      const std::optional<std::u16string> expected =
          RestartReplaceAll(text, rule.token, rule.replacement, 2000);
      if (!expected) continue;
      std::u16string streamed;
      StringSink sink(streamed);
      TokenReplacer replacer(rule.token, rule.replacement, sink);
      for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 5)(random);
        replacer.Write(std::u16string_view(text).substr(at, length));
        at += length;
      }
      replacer.Finish();
      ASSERT_EQ(streamed, *expected) << std::string(text.begin(), text.end());
    }
  }
}

// Only what a later occurrence could still take part in is held back: no more than the token
// where replacements cannot join their neighbours, the run of token units where they can.
TEST(ReplaceAllTest, HoldsBackOnlyWhatAnOccurrenceCouldStillUse) {
  std::u16string rendered;
  StringSink sink(rendered);
  TokenReplacer blank(kTagStartText, u" ", sink);
  for (int i = 0; i < 1000; ++i) {
    blank.Write(u"TAG_START_TAG_START_TEXTx TAG_START_TEX");
    EXPECT_LE(blank.HeldBack(), kTagStartText.size());
  }
  TokenReplacer removal(kTagStartTitle, u"", sink);
  for (int i = 0; i < 1000; ++i) removal.Write(u"TAG_START_");
  EXPECT_EQ(removal.HeldBack(), 10000u);  // any of them may still meet its "TITLE"
  removal.Write(u" ");
  EXPECT_EQ(removal.HeldBack(), 0u);  // a blank can never be part of one
  blank.Finish();
  removal.Finish();
}

// Each of a long run of removals can form a new occurrence from its neighbours; the restart
// algorithm needs a pass over the text per removal, this one pass in all.
TEST(ReplaceAllTest, UnwindsDeeplyNestedOccurrences) {
  const std::size_t depth = 200000;
  std::u16string text;
  for (std::size_t i = 0; i < depth; ++i) text += u"TAG_START_";
  for (std::size_t i = 0; i < depth; ++i) text += u"TITLE";
  EXPECT_EQ(ReplaceAll(text + u"end", kTagStartTitle, u""), u"end");
}

}  // namespace
}  // namespace tarvil::test
