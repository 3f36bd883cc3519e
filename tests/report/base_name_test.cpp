// BaseName: the name after the last separator, for both separators and the edge forms.
#include "report/base_name.h"

#include <gtest/gtest.h>

namespace tarvil::test {
namespace {

struct BaseNameCase {
  std::u16string_view path;
  std::u16string_view base_name;
};

constexpr BaseNameCase kBaseNameCases[] = {
    {u"D:\\dir\\app.exe", u"app.exe"},
    {u"dir/app.exe", u"app.exe"},
    {u"a/b\\c/app.exe", u"app.exe"},
    {u"a\\b/app.exe", u"app.exe"},
    {u"app.exe", u"app.exe"},
    {u"D:app.exe", u"D:app.exe"},  // a drive prefix's colon is not a separator
    {u"\\app.exe", u"app.exe"},
    {u"/app.exe", u"app.exe"},
    {u"dir/", u""},
    {u"dir\\", u""},
    {u"/", u""},
    {u"", u""},
    {u"dir/a&b %s.exe", u"a&b %s.exe"},
};

TEST(BaseNameTest, TakesTheTextAfterTheLastSeparator) {
  for (const BaseNameCase& example : kBaseNameCases) {
    EXPECT_EQ(BaseName(example.path), example.base_name)
        << "path: " << std::string(example.path.begin(), example.path.end());
  }
}

}  // namespace
}  // namespace tarvil::test
