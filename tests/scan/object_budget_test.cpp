// ObjectBudget: no object passes its bound, and one huge list leaves the lists after it theirs.
#include "scan/object_budget.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/scan/scan_test_support.h"
#include "tests/support/hostile_images.h"
#include "tests/support/scan_output_check.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

ScanLimits Bounded(std::uint64_t max_object_size, std::uint64_t area_cap = kReportTextCap) {
  ScanLimits limits;
  limits.area_cap = area_cap;
  limits.max_object_size = max_object_size;
  return limits;
}

// The areas of an object take, in their order, what random walks take of their caps: together
// they never pass the share the fixed members leave, each area opens with at least the reserve,
// and the last area that opens may take all that the others left.
TEST(ObjectBudgetTest, SharesTheBoundAmongTheAreasInTheirOrder) {
  std::mt19937_64 random(7);
  for (int round = 0; round < 2000; ++round) {
    const std::uint64_t bound = (1u << 20) + random() % (64u << 20);
    const std::uint64_t fixed = random() % (bound / 2);
    const std::uint64_t share = bound - fixed;
    ObjectBudget budget(Bounded(bound, UINT64_MAX), fixed);
    // With nothing taken before it, the last area may take the whole share.
    ASSERT_EQ(budget.Open(ListArea::kSignatures), share);
    std::uint64_t taken = 0;
    for (unsigned area = 0; area < kListAreaCount; ++area) {
      if (random() % 3 == 0) continue;  // an area the image does not have
      const std::uint64_t cap = budget.Open(static_cast<ListArea>(area));
      ASSERT_GE(cap, budget.Reserve()) << "area " << area << " of round " << round;
      // A walk takes all of its cap, some of it or nothing.
      const std::uint64_t took = random() % 2 == 0 ? cap : random() % (cap + 1);
      budget.Close(took);
      taken += took;
      ASSERT_LE(taken, share);
    }
    EXPECT_EQ(budget.AreaBytes(), taken);
  }
}

TEST(ObjectBudgetTest, AnAreaTakesNoMoreThanItsOwnCap) {
  ObjectBudget budget(Bounded(ScanLimits::kDefaultMaxObjectSize, 8192), 1000);
  EXPECT_EQ(budget.Open(ListArea::kStreams), 8192u);
  budget.Close(8192);
  EXPECT_EQ(budget.Open(ListArea::kCertificates), 8192u);
  // A bound below the fixed members' leaves the areas nothing.
  const ObjectBudget none(Bounded(1000), 5000);
  EXPECT_EQ(none.Open(ListArea::kSections), 0u);
}

// The end of the JSON value (of the compact text the scan writes) that starts at `at`.
std::size_t ValueEnd(const std::string& text, std::size_t at) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      if (c == '"') in_string = false;
      if (!in_string && depth == 0) return i + 1;
      continue;
    }
    if (c == '"') in_string = true;
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') {
      if (--depth == 0) return i + 1;
    }
    if (depth == 0 && !in_string && (c == ',' || c == '}' || c == ']')) return i;
  }
  return text.size();
}

// The length of each member's value as the object has it, for the members of the object and of
// its "pe" (as "pe.sections"), read off the text.
void AddMemberLengths(const std::string& text, std::size_t at, const std::string& prefix,
                      std::map<std::string, std::uint64_t>& lengths) {
  std::size_t i = at + 1;  // past '{'
  while (i < text.size() && text[i] == '"') {
    const std::size_t key_end = text.find('"', i + 1);
    const std::string key = text.substr(i + 1, key_end - i - 1);
    const std::size_t value = key_end + 2;  // past ':'
    const std::size_t end = ValueEnd(text, value);
    lengths[prefix + key] = end - value;
    if (prefix.empty() && key == "pe" && text[value] == '{') {
      AddMemberLengths(text, value, "pe.", lengths);
    }
    i = end + 1;  // past ',' (or '}')
  }
}

std::map<std::string, std::uint64_t> MemberLengths(const std::string& text) {
  std::map<std::string, std::uint64_t> lengths;
  AddMemberLengths(text, 0, "", lengths);
  return lengths;
}

// The bytes of the object's list areas.
std::uint64_t ListAreaLength(const std::string& text) {
  const std::map<std::string, std::uint64_t> lengths = MemberLengths(text);
  std::uint64_t sum = 0;
  for (const char* key :
       {"streams", "pe.sections", "pe.imports", "pe.resources", "pe.exports", "pe.delay_imports",
        "pe.tls", "pe.debug", "pe.clr", "pe.rich", "pe.certificates"}) {
    if (const auto found = lengths.find(key); found != lengths.end()) sum += found->second;
  }
  return sum;
}

struct Area {
  const char* key;
  const char* array;  // the list that is cut
};

constexpr Area kCutAreas[] = {
    {"sections", "entries"},
    {"imports", "dlls"},
    {"resources", "types"},
};

// An image of 65535 sections, an import list and a resource tree that each ask for tens of
// megabytes: under every bound the object stays within it, its fixed facts whole, and the lists
// after the first keep their reserve.
TEST(ObjectBudgetTest, NoObjectPassesItsBoundAndNoListStarvesTheOnesAfterIt) {
  HostileParts parts;
  parts.descriptors = 100;
  parts.functions = 400;
  parts.name_length = 300;
  parts.shared_levels = 60;
  const Bytes image = HostileImage(parts);
  for (const std::uint64_t bound : {ScanLimits::kLeastMaxObjectSize, std::uint64_t{3} << 20,
                                    ScanLimits::kDefaultMaxObjectSize}) {
    SCOPED_TRACE(bound);
    const TempDir dir;
    const ScannedObject scanned = ScanFile(dir.Write("image.exe", image), Bounded(bound));
    EXPECT_LE(scanned.text.size() + 1, bound) << "with its line end";
    EXPECT_EQ(ObjectSchemaProblems(scanned.text), "");
    const rapidjson::Document object = ParseObject(scanned.text);
    for (const char* fixed : {"md5", "sha1", "sha256", "checksum", "entropy"}) {
      EXPECT_TRUE(object.HasMember(fixed)) << fixed;
    }
    const rapidjson::Value& pe = object["pe"];
    for (const char* fixed : {"file_header", "optional_header", "imphash", "overlay"}) {
      EXPECT_TRUE(pe.HasMember(fixed)) << fixed;
    }
    EXPECT_TRUE(pe["imphash"].IsString()) << "the hash is taken past the cut";
    const std::map<std::string, std::uint64_t> lengths = MemberLengths(scanned.text);
    for (const Area& area : kCutAreas) {
      SCOPED_TRACE(area.key);
      const rapidjson::Value& value = pe[area.key];
      EXPECT_TRUE(value["truncated"].GetBool());
      EXPECT_FALSE(value[area.array].GetArray().Empty());
      const std::uint64_t length = lengths.at(std::string("pe.") + area.key);
      // Each list was cut at its share or later: more than half of the reserve the lists after
      // the first are kept (an element that does not fit ends the list).
      EXPECT_GT(length, ObjectBudget(Bounded(bound), kFixedMembersBound + 1024).Reserve() / 2);
    }
    EXPECT_LE(scanned.text.size() - ListAreaLength(scanned.text), kFixedMembersBound);
  }
}

// The members outside the lists stay within the bound kept for them however large the file
// makes them: 2048 sections' entropy with names of control characters, every flag of every
// header, every message.
TEST(ObjectBudgetTest, TheFixedMembersStayWithinTheirBound) {
  const Bytes image = ImageWithSectionHeaders(65535, "\x1b\x7f\x9b\x01\x02\x03\x04\x05");
  const TempDir dir;
  const ScannedObject scanned = ScanFile(dir.Write("image.exe", image), Bounded(1u << 30));
  const rapidjson::Document object = ParseObject(scanned.text);
  ASSERT_EQ(object["entropy"]["sections"].GetArray().Size(), 2048u);
  EXPECT_LE(scanned.text.size() - ListAreaLength(scanned.text), kFixedMembersBound * 3 / 4)
      << "with room to spare";
}

// A path is never cut to fit the bound, unless it alone would take half of it: then its object is
// that of a list's line too long for a path, cut at a whole character and within the bound.
TEST(ObjectBudgetTest, APathTooLongForTheBoundIsCutAndSaysSo) {
  const ScanLimits limits = Bounded(ScanLimits::kLeastMaxObjectSize);
  const std::size_t longest = ScanLimits::kLeastMaxObjectSize / 2 / 24;
  struct Case {
    std::u16string path;
    std::string shown;  // the object's "path"
    bool cut;
  };
  // Control characters take the most text each; a pair is not parted where the cut falls.
  const Case cases[] = {
      {std::u16string(longest, u'\x1b'), std::string(longest, '\x1b'), false},
      {std::u16string(longest - 1, u'\x1b') + u"\U0001F600", std::string(longest - 1, '\x1b'),
       true},
      {std::u16string(3 * longest, u'p'), std::string(longest, 'p'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.size());
    ScanRequest request;
    request.path = c.path;
    request.shown_path = c.path;
    StringByteSink sink;
    ASSERT_TRUE(WriteFileObject(request, limits, sink).written);
    EXPECT_LE(sink.text.size() + 1, limits.max_object_size);
    EXPECT_EQ(ObjectSchemaProblems(sink.text), "");
    const rapidjson::Document object = ParseObject(sink.text);
    EXPECT_EQ(std::string(object["path"].GetString(), object["path"].GetStringLength()), c.shown);
    EXPECT_EQ(object.HasMember("path_truncated"), c.cut);
    if (c.cut) {
      EXPECT_EQ(object["error"]["code"].GetUint(), 206u);
    }
  }
}

}  // namespace
}  // namespace tarvil::test
