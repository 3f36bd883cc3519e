// FindUnit: the same answers as std::u16string_view::find, for every place of the unit in texts
// shorter and longer than the eight units compared at once.
#include "job/contract/unit_search.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvil {
namespace {

TEST(UnitSearchTest, FindsWhatFindFinds) {
  for (std::size_t length = 0; length <= 40; ++length) {
    for (std::size_t place = 0; place <= length; ++place) {
      // The unit at `place` (none when it is the end), and a second one further on.
      std::u16string text(length, u'a');
      if (place < length) text[place] = u'%';
      if (place + 9 < length) text[place + 9] = u'%';
      for (std::size_t from = 0; from <= length + 1; ++from) {
        EXPECT_EQ(FindUnit(text, u'%', from), std::u16string_view(text).find(u'%', from))
            << "length " << length << " place " << place << " from " << from;
      }
    }
  }
}

// A unit that shares its low or high byte with the one sought is not taken for it.
TEST(UnitSearchTest, ComparesWholeUnits) {
  const std::u16string text = u"\u0125\u2500\u0025x%";
  EXPECT_EQ(FindUnit(text, u'%'), 2u);
  EXPECT_EQ(FindUnit(u"\u2525\u2525\u2525\u2525\u2525\u2525\u2525\u2525\u2525%", u'%'), 9u);
}

}  // namespace
}  // namespace tarvil
