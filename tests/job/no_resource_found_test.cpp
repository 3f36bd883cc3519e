// The "No Resource Found." line, added by the length of the resource listing alone.
#include "job/no_resource_found.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvil::test {
namespace {

struct ClosingCase {
  std::u16string_view listing;
  std::u16string_view expected;
};

// Any 50 units count as the bare heading; 49 or 51 do not, and an empty listing stays empty.
constexpr ClosingCase kClosingCases[] = {
    {u"TAG_START_TITLEResource Information:TAG_END_TITLE\n",
     u"TAG_START_TITLEResource Information:TAG_END_TITLE\n"
     u"TAG_START_TEXTNo Resource Found.TAG_END_TEXT"},
    {u"0123456789012345678901234567890123456789012345678\n",
     u"0123456789012345678901234567890123456789012345678\n"
     u"TAG_START_TEXTNo Resource Found.TAG_END_TEXT"},
    {u"012345678901234567890123456789012345678901234567\n",
     u"012345678901234567890123456789012345678901234567\n"},
    {u"01234567890123456789012345678901234567890123456789\n",
     u"01234567890123456789012345678901234567890123456789\n"},
    {u"", u""},
};

TEST(ResourceClosingTest, AddsTheLineOnlyToAListingOfTheHeadingsLength) {
  for (const ClosingCase& example : kClosingCases) {
    ResourceDumper resources;
    resources.AppendToReport(example.listing);
    AppendNoResourceFoundWhenEmpty(resources);
    EXPECT_EQ(resources.Text(), example.expected) << "listing of " << example.listing.size();
  }
}

}  // namespace
}  // namespace tarvil::test
