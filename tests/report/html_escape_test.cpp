// EscapeHtml: the three characters that could form markup, and nothing else.
#include "report/html_escape.h"

#include <gtest/gtest.h>

namespace tarvil::test {
namespace {

TEST(EscapeHtmlTest, EscapesAmpersandAndAngleBracketsOnly) {
  EXPECT_EQ(EscapeHtml(u"<script>a&b</script>"), u"&lt;script&gt;a&amp;b&lt;/script&gt;");
  // An existing reference is escaped again, so the page shows the text as it stands.
  EXPECT_EQ(EscapeHtml(u"&amp;&lt;"), u"&amp;amp;&amp;lt;");
  EXPECT_EQ(EscapeHtml(u"\"quotes' %s \u00e9\n"), u"\"quotes' %s \u00e9\n");
  EXPECT_EQ(EscapeHtml(u""), u"");
}

TEST(EscapeHtmlTest, LeavesTheMarkupTokensWhole) {
  const std::u16string_view line = u"TAG_START_TEXTa<b>TAG_END_TEXT\n";
  EXPECT_EQ(EscapeHtml(line), u"TAG_START_TEXTa&lt;b&gt;TAG_END_TEXT\n");
}

}  // namespace
}  // namespace tarvil::test
