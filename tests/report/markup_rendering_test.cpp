// The plain-text and HTML renderings of the markup tokens.
#include "report/markup_rendering.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tarvil::test
