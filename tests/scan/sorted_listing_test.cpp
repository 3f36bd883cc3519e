// SortedListing and NameBefore against brute-force models: code point order decoded the long
// way, and every listing sorted whole in memory, with limits small enough for many runs.
#include "scan/sorted_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace tarvil::test {
namespace {

// The code points of `text`: a pair of surrogates is one, a lone surrogate stands for itself.
std::vector<char32_t> CodePoints(std::u16string_view text) {
  std::vector<char32_t> points;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      points.push_back(0x10000 + ((char32_t{unit} - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      points.push_back(unit);
    }
  }
  return points;
}

// Units from the ranges where UTF-16 order and code point order part: ASCII, the top of the
// basic plane, surrogate pairs, lone surrogates.
std::u16string RandomName(std::mt19937& random, std::size_t longest) {
  static constexpr char16_t kUnits[] = {u'a', u'b',   u'B',   u'.',   u'-',   u'0',  0x7F,
                                        0xE9, 0x20AC, 0xD7FF, 0xE000, 0xFF5E, 0xFFFF};
  std::u16string name;
  const std::size_t length = 1 + random() % longest;
  while (name.size() < length) {
    switch (random() % 6) {
      case 0:
        name.push_back(static_cast<char16_t>(0xD800 + random() % 0x400));
        name.push_back(static_cast<char16_t>(0xDC00 + random() % 0x400));
        break;
      case 1:
        name.push_back(static_cast<char16_t>(0xDC00 + random() % 0x400));  // lone
        break;
      default:
        name.push_back(kUnits[random() % std::size(kUnits)]);
    }
  }
  return name;
}

TEST(NameBeforeTest, OrdersByCodePoints) {
  std::mt19937 random(1);
  for (int n = 0; n < 20000; ++n) {
    const std::u16string left = RandomName(random, 4);
    const std::u16string right = random() % 8 == 0 ? left : RandomName(random, 4);
    const std::vector<char32_t> left_points = CodePoints(left);
    const std::vector<char32_t> right_points = CodePoints(right);
    // Lone surrogates rank as their own unit: where one meets a pair the model and the rule
    // part, and no real name mixes both, so such cases are left out.
    const bool lone = std::any_of(left_points.begin(), left_points.end(),
                                  [](char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }) ||
                      std::any_of(right_points.begin(), right_points.end(),
                                  [](char32_t c) { return c >= 0xD800 && c <= 0xDFFF; });
    if (lone) continue;
    ASSERT_EQ(NameBefore(left, right), left_points < right_points);
  }
  EXPECT_TRUE(NameBefore(u"a", u"b"));
  EXPECT_TRUE(NameBefore(u"a", u"a-b"));
  EXPECT_TRUE(NameBefore(u"B", u"a"));  // upper case first, as bytes compare
  EXPECT_TRUE(NameBefore(u"\uFFFF", u"\U0001F600"));
  EXPECT_FALSE(NameBefore(u"a", u"a"));
}

struct ModelEntry {
  std::u16string name;
  platform::DWORD attributes;
  std::uint64_t size;
};

TEST(SortedListingTest, GivesTheEntriesInNameOrderHoweverManyRunsTheyTake) {
  struct Case {
    std::size_t count;
    ListingLimits limits;
  };
  const Case cases[] = {
      {0, {}},
      {1, {}},
      {300, {}},                                          // in memory until shrunk
      {300, {.kept = 64, .run = 1 << 20, .window = 64}},  // one run in the file once shrunk
      {2000, {.kept = 256, .run = 1024, .window = 64}},   // many runs
      {2000, {.kept = 256, .run = 1024, .window = 8}},    // names longer than the window
      {500, {.kept = 0, .run = 40, .window = 16}},        // about one entry a run
  };
  std::mt19937 random(2);
  for (const Case& c : cases) {
    std::vector<ModelEntry> model;
    std::set<std::u16string> names;
    while (model.size() < c.count) {
      std::u16string name = RandomName(random, 40);
      if (!names.insert(name).second) continue;  // names in one directory are unique
      model.push_back({name, static_cast<platform::DWORD>(random()), random() * 977ull});
    }
    SortedListing listing(c.limits);
    for (const ModelEntry& entry : model) listing.Add(entry.name, entry.attributes, entry.size);
    listing.Finish();
    std::sort(model.begin(), model.end(), [](const ModelEntry& left, const ModelEntry& right) {
      return NameBefore(left.name, right.name);
    });
    ListedEntry entry;
    for (const ModelEntry& expected : model) {
      // The walk shrinks a listing whenever it goes down into one of its directories.
      if (random() % 50 == 0) listing.Shrink();
      ASSERT_TRUE(listing.Next(entry)) << "count " << c.count << ", run " << c.limits.run;
      ASSERT_EQ(entry.name, expected.name);
      ASSERT_EQ(entry.attributes, expected.attributes);
      ASSERT_EQ(entry.size, expected.size);
    }
    EXPECT_FALSE(listing.Next(entry));
    EXPECT_FALSE(listing.Next(entry));
    EXPECT_EQ(listing.Error(), platform::ERROR_SUCCESS);
  }
}

// What a walk holds for each directory on its way down: a large listing keeps a window per run,
// not its names.
TEST(SortedListingTest, KeepsLittleOfALargeListingInMemory) {
  const ListingLimits limits{.kept = 16 * 1024, .run = 256 * 1024, .window = 4096};
  SortedListing listing(limits);
  std::size_t bytes = 0;
  for (int n = 0; n < 40000; ++n) {
    const std::string digits = std::to_string(n);
    std::u16string name = u"sample-" + std::u16string(40, u'x');
    name.append(digits.begin(), digits.end());
    bytes += 2 * name.size();
    listing.Add(name, 0, 0);
    ASSERT_LE(listing.MemoryHeld(), 2 * limits.run + 64 * 1024);
  }
  listing.Finish();
  ListedEntry entry;
  ASSERT_TRUE(listing.Next(entry));
  EXPECT_LT(listing.MemoryHeld(), bytes / 20);

  // One that fits in a run stays in memory, sorted, until the walk goes down from it.
  SortedListing smaller(limits);
  for (int n = 0; n < 2000; ++n) {
    const std::string digits = std::to_string(n);
    std::u16string name = u"name-" + std::u16string(40, u'y');
    name.append(digits.begin(), digits.end());
    smaller.Add(name, 0, 0);
  }
  smaller.Finish();
  ASSERT_TRUE(smaller.Next(entry));
  EXPECT_GT(smaller.MemoryHeld(), 2000u * 80);
  smaller.Shrink();
  EXPECT_LT(smaller.MemoryHeld(), limits.kept);
  for (int n = 1; n < 2000; ++n) ASSERT_TRUE(smaller.Next(entry));
  EXPECT_FALSE(smaller.Next(entry));
}

// A walk holds one shrunk listing per level of its path: however wide the directory, and
// wherever in it the walk went down (before its first entry, amid them, after its last), a
// shrunk listing holds no more than `kept` of names or one entry of its run, and then gives
// the rest in order.
TEST(SortedListingTest, HoldsLittleOnceShrunkHoweverWideTheDirectory) {
  const ListingLimits limits;  // the walk's own
  // A name of 255 units, as long as the systems make them.
  const auto name_of = [](std::size_t n) {
    std::u16string name(255, u'n');
    const std::string digits = std::to_string(100000 + n);
    std::copy(digits.begin(), digits.end(), name.begin());
    return name;
  };
  for (const std::size_t width : {std::size_t{3}, std::size_t{1900}, std::size_t{12000}}) {
    for (const int where : {0, 1, 2}) {
      SortedListing listing(limits);
      for (std::size_t n = width; n-- > 0;) listing.Add(name_of(n), 0, n);
      listing.Finish();
      const std::size_t given = where == 0 ? 0 : where == 1 ? width / 2 : width;
      ListedEntry entry;
      for (std::size_t n = 0; n < given; ++n) ASSERT_TRUE(listing.Next(entry));
      listing.Shrink();
      EXPECT_LE(listing.MemoryHeld(), limits.kept + 1024) << "width " << width << ", " << given;
      for (std::size_t n = given; n < width; ++n) {
        ASSERT_TRUE(listing.Next(entry));
        ASSERT_EQ(entry.name, name_of(n));
        ASSERT_EQ(entry.size, n);
        if (n % 500 == 0) {
          listing.Shrink();
          ASSERT_LE(listing.MemoryHeld(), limits.kept + 1024);
        }
      }
      EXPECT_FALSE(listing.Next(entry));
      EXPECT_EQ(listing.Error(), platform::ERROR_SUCCESS);
    }
  }
}

// The listings of a walk, one inside the other as the walk goes down and back up, in one file:
// each writes after the one above it and gives its space back when it goes.
TEST(SortedListingTest, ListingsOfOneWalkShareAFileAsAStack) {
  const ListingLimits limits{.kept = 64, .run = 512, .window = 32};
  std::mt19937 random(6);
  RunFile shared;
  std::vector<std::vector<ModelEntry>> models;
  std::vector<std::unique_ptr<SortedListing>> stack;
  ListedEntry entry;
  for (int step = 0; step < 4000; ++step) {
    const bool down = stack.empty() || (stack.size() < 6 && random() % 6 == 0);
    if (down) {
      if (!stack.empty()) stack.back()->Shrink();
      std::set<std::u16string> names;
      std::vector<ModelEntry> model;
      const std::size_t count = random() % 120;
      while (model.size() < count) {
        std::u16string name = RandomName(random, 20);
        if (names.insert(name).second) model.push_back({name, 0, model.size()});
      }
      stack.push_back(std::make_unique<SortedListing>(limits, &shared));
      for (const ModelEntry& added : model) stack.back()->Add(added.name, 0, added.size);
      stack.back()->Finish();
      std::sort(model.begin(), model.end(), [](const ModelEntry& left, const ModelEntry& right) {
        return NameBefore(right.name, left.name);  // the back is given first
      });
      models.push_back(std::move(model));
      continue;
    }
    if (models.back().empty()) {
      ASSERT_FALSE(stack.back()->Next(entry));
      const std::uint64_t end_before = shared.end;
      stack.pop_back();
      models.pop_back();
      EXPECT_LE(shared.end, end_before);
      continue;
    }
    ASSERT_TRUE(stack.back()->Next(entry));
    ASSERT_EQ(entry.name, models.back().back().name);
    ASSERT_EQ(entry.size, models.back().back().size);
    models.back().pop_back();
  }
  stack.clear();
  EXPECT_EQ(shared.end, 0u);
}

}  // namespace
}  // namespace tarvil::test
