// RemovalPass: the results of removing the leftmost occurrence and searching again, in pieces.
#include "report/removal_pass.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "job/contract/markup_tokens.h"
#include "job/contract/text_sink.h"

namespace tarvil::test {
namespace {

// The algorithm as stated: remove the leftmost occurrence, then search again from the start.
std::u16string RestartRemoval(std::u16string text, std::u16string_view token) {
  for (std::size_t found; (found = text.find(token)) != std::u16string::npos;) {
    text.erase(found, token.size());
  }
  return text;
}

// `text` through a RemovalPass in pieces of `min_piece` to `max_piece` units.
std::u16string RemoveInPieces(std::u16string_view text, std::u16string_view token,
                              std::mt19937& random, std::size_t min_piece, std::size_t max_piece) {
  std::u16string result;
  StringSink sink(result);
  RemovalPass pass(token, sink);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length =
        std::uniform_int_distribution<std::size_t>(min_piece, max_piece)(random);
    pass.Write(text.substr(at, length));
    at += length;
  }
  pass.Finish();
  return result;
}

struct RemovalCase {
  std::u16string_view text;
  std::u16string_view token;
  std::u16string_view expected;
};

constexpr RemovalCase kRemovalCases[] = {
    {u"", u"ab", u""},
    {u"no token here", u"TAG", u"no token here"},
    {u"abab", u"ab", u""},
    {u"aabb", u"ab", u""},  // removing the inner pair forms the outer one
    {u"aaabbbb", u"ab", u"b"},
    {u"TAG_START_TAG_START_TITLETITLE", kTagStartTitle, u""},
    {u"xTAG_START_TAG_START_TITLETITLEy", kTagStartTitle, u"xy"},
    {u"TAG_START_TAG_START_TITLE TITLE", kTagStartTitle, u"TAG_START_ TITLE"},
    {u"TAG_END_TAG_END_TITLETITLE", kTagEndTitle, u""},
    {u"aaaa", u"aa", u""},
    // Units that share a low byte with the token's (U+0154 and 'T' 0x54) skip alike.
    {u"\u0154AG_END_TITLExTAG_END_TITL\u0154TAG_END_TITLE", kTagEndTitle,
     u"\u0154AG_END_TITLExTAG_END_TITL\u0154"},
};

TEST(RemovalPassTest, GivesTheRestartResultsOnChosenTexts) {
  std::mt19937 random(7);
  for (const RemovalCase& example : kRemovalCases) {
    for (const std::size_t max_piece : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
      EXPECT_EQ(RemoveInPieces(example.text, example.token, random, 0, max_piece), example.expected)
          << std::string(example.text.begin(), example.text.end()) << ", pieces up to "
          << max_piece;
    }
  }
}

// Texts made of pieces of the token are where removals form new occurrences from their
// neighbours, so random texts are drawn from such pieces.
std::u16string RandomText(std::mt19937& random, std::u16string_view token, int pieces) {
  std::uniform_int_distribution<int> kind(0, 3);
  std::u16string text;
  for (int n = std::uniform_int_distribution<int>(0, pieces)(random); n > 0; --n) {
    switch (kind(random)) {
      case 0:
        text += token;
        break;
      case 1:
      case 2: {
        std::uniform_int_distribution<std::size_t> cut(0, token.size());
        const std::size_t a = cut(random), b = cut(random);
        text += token.substr(std::min(a, b), std::max(a, b) - std::min(a, b));
        break;
      }
      default:
        text += static_cast<char16_t>(u'a' + std::uniform_int_distribution<int>(0, 2)(random));
        break;
    }
  }
  return text;
}

TEST(RemovalPassTest, MatchesTheRestartAlgorithmOnRandomTextsInRandomPieces) {
  std::mt19937 random(20261221);
  std::vector<std::u16string> tokens = {std::u16string(kTagStartTitle),
                                        std::u16string(kTagEndTitle)};
  // Short random tokens over three letters overlap themselves often.
  while (tokens.size() < 200) {
    std::u16string token;
    for (int n = std::uniform_int_distribution<int>(1, 4)(random); n > 0; --n) {
      token += static_cast<char16_t>(u'a' + std::uniform_int_distribution<int>(0, 2)(random));
    }
    tokens.push_back(token);
  }
  for (const std::u16string& token : tokens) {
    for (int round = 0; round < 100; ++round) {
      const std::u16string text = RandomText(random, token, 24);
      ASSERT_EQ(RemoveInPieces(text, token, random, 0, 6), RestartRemoval(text, token))
          << std::string(text.begin(), text.end()) << " without "
          << std::string(token.begin(), token.end());
    }
  }
}

// Pieces of ten thousand units and more take the paths where whole blocks go on at once; short
// tokens, whose search picks out fewer units than it compares, go there too.
TEST(RemovalPassTest, MatchesTheRestartAlgorithmOnLongTextsInLongPieces) {
  std::mt19937 random(17);
  for (const std::u16string_view token : {kTagStartTitle, kTagEndTitle}) {
    for (int round = 0; round < 20; ++round) {
      std::u16string text;
      while (text.size() < 60000) text += RandomText(random, token, 40) + u"x";
      ASSERT_EQ(RemoveInPieces(text, token, random, 10000, 30000), RestartRemoval(text, token));
    }
  }
  for (const std::u16string_view token : {u"a", u"ab", u"aab", u"abca"}) {
    for (int round = 0; round < 40; ++round) {
      const std::u16string text = RandomText(random, token, 400);
      ASSERT_EQ(RemoveInPieces(text, token, random, 20, 200), RestartRemoval(text, token))
          << std::string(token.begin(), token.end());
    }
  }
}

// Only what a later occurrence could still reach is held back: the run of token units at the
// end, and never more than the look-behind however long that run is.
TEST(RemovalPassTest, HoldsBackOnlyWhatAnOccurrenceCouldStillReach) {
  std::u16string rendered;
  StringSink sink(rendered);
  RemovalPass removal(kTagStartTitle, sink);
  for (int i = 0; i < 1000; ++i) removal.Write(u"TAG_START_");
  EXPECT_EQ(removal.HeldBack(), 10000u);  // any of them may still meet its "TITLE"
  removal.Write(u" ");
  EXPECT_EQ(removal.HeldBack(), 0u);  // a blank can never be part of one
  removal.Write(u"TAG_START_                    ");
  EXPECT_EQ(removal.HeldBack(), 0u);
  const std::u16string run(100000, u'T');
  for (int i = 0; i < 40; ++i) {
    removal.Write(run);
    ASSERT_LE(removal.HeldBack(), RemovalPass::kLookBehind);
  }
  removal.Finish();
  EXPECT_EQ(rendered.size(), 10031u + 40 * run.size());
}

// Each of a long run of removals forms a new occurrence from its neighbours; the restart
// algorithm needs a pass over the text per removal, this one pass in all.
TEST(RemovalPassTest, UnwindsNestedOccurrencesWithinTheLookBehind) {
  const std::size_t depth = RemovalPass::kLookBehind / 2 / kTagStartTitle.size();
  std::u16string text;
  for (std::size_t i = 0; i < depth; ++i) text += u"TAG_START_";
  for (std::size_t i = 0; i < depth; ++i) text += u"TITLE";
  std::mt19937 random(3);
  EXPECT_EQ(RemoveInPieces(text + u"end", kTagStartTitle, random, 1, 9000), u"end");
}

// A held end of exactly the look-behind stays whole: occurrences that reach back over all of it
// still unwind, and only what no occurrence took goes on.
TEST(RemovalPassTest, AHeldEndOfExactlyTheLookBehindStaysWhole) {
  const std::size_t depth = RemovalPass::kLookBehind / kTagStartTitle.size();
  const std::u16string rest(RemovalPass::kLookBehind - 10 * depth, u'T');
  std::u16string start = rest;
  for (std::size_t i = 0; i < depth; ++i) start += u"TAG_START_";
  std::u16string rendered;
  StringSink sink(rendered);
  RemovalPass removal(kTagStartTitle, sink);
  removal.Write(start);
  EXPECT_EQ(removal.HeldBack(), RemovalPass::kLookBehind);
  for (std::size_t i = 0; i < depth; ++i) removal.Write(u"TITLE");
  removal.Finish();
  EXPECT_EQ(rendered.size(), rest.size());
  EXPECT_TRUE(rendered == rest);  // too long to print
}

}  // namespace
}  // namespace tarvil::test
