// CappedArea: measuring only near the cap decides as measuring every element would.
#include "scan/capped_area.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/scan/scan_test_support.h"

namespace tarvil::test {
namespace {

// Writes `texts` as an array under the cap, each element with the bound given; the texts and
// the bytes of the area that went in.
struct AreaResult {
  std::size_t admitted = 0;
  bool truncated = false;
  std::uint64_t bytes = 0;
};

AreaResult WriteArea(const std::vector<std::u16string>& texts, std::uint64_t cap,
                     bool exact_bounds) {
  StringByteSink sink;
  AreaResult result;
  JsonWriter json(sink);
  json.StartArray();
  CappedArea area(json, cap);
  const std::uint64_t start = json.Written();
  for (const std::u16string& text : texts) {
    const auto write = [&](JsonWriter& out) { out.Text(text); };
    // An exact bound makes every element near the cap measured; a huge one makes all of them.
    const std::uint64_t bound = exact_bounds ? 2 + 6 * text.size() : UINT64_MAX;
    if (!area.Admits(bound, write)) break;
    write(json);
    ++result.admitted;
  }
  result.truncated = area.Truncated();
  result.bytes = json.Written() - start;
  json.EndArray();
  return result;
}

TEST(CappedAreaTest, DecidesAsMeasuringEveryElementWould) {
  std::mt19937 random(5);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::u16string> texts(random() % 60);
    for (std::u16string& text : texts) {
      text.assign(random() % 200, u'a');
      for (char16_t& unit : text) {
        if (random() % 7 == 0) unit = u'\x01';  // six bytes once escaped
      }
    }
    const std::uint64_t cap = CappedArea::kClosingRoom + random() % 8000;
    const AreaResult bounded = WriteArea(texts, cap, true);
    const AreaResult measured = WriteArea(texts, cap, false);
    ASSERT_EQ(bounded.admitted, measured.admitted);
    ASSERT_EQ(bounded.truncated, measured.truncated);
    // What went in leaves the closing room free, and the first element left out did not fit.
    ASSERT_LE(bounded.bytes + CappedArea::kClosingRoom, cap);
    ASSERT_EQ(bounded.truncated, bounded.admitted < texts.size());
  }
}

}  // namespace
}  // namespace tarvil::test
