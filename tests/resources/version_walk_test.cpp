// The version walk behind the root value: string tables, strings and translations in file order,
// and how the walk ends on blocks that lie, overlap, nest or run past their parent.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pe/version_info.h"
#include "resources/fixed_file_info.h"
#include "tests/support/resource_builder.h"

namespace tarvil::test {
namespace {

// Each fact as one line: "info", "none", "table KEY", "string KEY=VALUE" ("[cut]" behind a cut
// text), "strings", "vars", "translation LANGUAGE CODEPAGE" (hexadecimal).
class VersionLines final : public VersionVisitor {
 public:
  std::vector<std::string> lines;
  std::uint64_t units_handed = 0;

  void OnNoVersionResource() override { lines.push_back("no resource"); }
  void OnNoFixedFileInfo() override { lines.push_back("none"); }
  void OnFixedFileInfo(const platform::VS_FIXEDFILEINFO& /*info*/) override {
    lines.push_back("info");
  }
  void OnStringFileInfo() override { lines.push_back("strings"); }
  void OnStringTable(const VersionUnits& key) override { lines.push_back("table " + Text(key)); }
  void OnString(const VersionString& string) override {
    lines.push_back("string " + Text(string.key) + "=" + Text(string.value));
  }
  void OnVarFileInfo() override { lines.push_back("vars"); }
  void OnTranslation(platform::WORD language, platform::WORD code_page) override {
    std::ostringstream text;
    text << "translation " << std::hex << std::setfill('0') << std::setw(4) << language << ' '
         << std::setw(4) << code_page;
    lines.push_back(text.str());
  }

 private:
  // The units as text, each outside printable ASCII as "?".
  std::string Text(const VersionUnits& text) {
    std::string shown;
    for (std::uint64_t at = 0; at + 2 <= text.units.Size(); at += 2) {
      const std::uint16_t unit = text.units.U16(at);
      shown.push_back(unit >= 0x20 && unit < 0x7F ? static_cast<char>(unit) : '?');
    }
    units_handed += text.units.Size() / 2;
    return text.cut ? shown + "[cut]" : shown;
  }
};

// The lines of the version data `data`, held in an allocation of exactly its size.
std::vector<std::string> Walk(const Bytes& data, std::uint64_t* units_handed = nullptr) {
  const std::vector<std::uint8_t> exact(data.begin(), data.end());
  const platform::VersionBlock block =
      platform::VersionBlock::FromView(platform::ByteView(exact.data(), exact.size()));
  VersionLines lines;
  ReadVersionInfo(&block, lines);
  if (units_handed != nullptr) *units_handed = lines.units_handed;
  return lines.lines;
}

using Lines = std::vector<std::string>;

VersionNode TwoStrings() {
  return StringTableNode(u"040904b0", {VersionStringNode(u"CompanyName", u"Works"),
                                       VersionStringNode(u"FileVersion", u"1.2")});
}

TEST(VersionWalkTest, HandsTablesStringsAndTranslationsInFileOrder) {
  const Bytes data = VersionNodeBytes(VersionInfoNode(
      {}, {VarFileInfoNode({{0x0409, 0x04b0}, {0x0407, 0x04e4}}),
           StringFileInfoNode(
               {TwoStrings(), StringTableNode(u"0407X4e4", {VersionStringNode(u"Comments", u"")})}),
           VarFileInfoNode({{0x0000, 0x0000}})}));
  EXPECT_EQ(Walk(data),
            (Lines{"info", "vars", "translation 0409 04b0", "translation 0407 04e4", "strings",
                   "table 040904b0", "string CompanyName=Works", "string FileVersion=1.2",
                   "table 0407X4e4", "string Comments=", "vars", "translation 0000 0000"}));
}

TEST(VersionWalkTest, NoVersionResourceAndNoRootValue) {
  VersionLines lines;
  ReadVersionInfo(nullptr, lines);
  EXPECT_EQ(lines.lines, Lines{"no resource"});
  // A root without a value still holds its blocks.
  VersionNode root{u"VS_VERSION_INFO", 0};
  root.children = {StringFileInfoNode({TwoStrings()})};
  EXPECT_EQ(Walk(VersionNodeBytes(root)),
            (Lines{"none", "strings", "table 040904b0", "string CompanyName=Works",
                   "string FileVersion=1.2"}));
}

struct MalformedCase {
  const char* what;
  std::function<Bytes()> data;
  Lines expected;
};

// The root with one StringFileInfo of one table holding `strings`.
Bytes WithStrings(std::vector<VersionNode> strings) {
  return VersionNodeBytes(VersionInfoNode(
      {}, {StringFileInfoNode({StringTableNode(u"040904b0", std::move(strings))})}));
}

TEST(VersionWalkTest, EndsAtTheEndOfEachBlockOnMalformedData) {
  const std::vector<MalformedCase> cases = {
      {"a value whose wValueLength runs past its block is cut there",
       [] {
         VersionNode cut = VersionStringNode(u"ProductName", u"Tool");
         cut.value.resize(4);  // "To", no zero
         cut.value_length = 40;
         return WithStrings({cut, VersionStringNode(u"After", u"x")});
       },
       {"info", "strings", "table 040904b0", "string ProductName=To[cut]", "string After=x"}},
      {"a value ends at its first zero, and at wValueLength units when that comes first",
       [] {
         VersionNode zero = VersionStringNode(u"A", u"ab");
         zero.value_length = 30;  // bytes, as some tools count them
         VersionNode counted = VersionStringNode(u"B", u"abcdef");
         counted.value_length = 3;
         return WithStrings({zero, counted});
       },
       {"info", "strings", "table 040904b0", "string A=ab", "string B=abc"}},
      {"a key that runs to its block's end leaves no value, and nothing follows it",
       [] {
         VersionNode string = VersionStringNode(u"LegalCopyright", u"");
         string.value.clear();
         string.length = 6 + 2 * 5;  // five units of the key, no zero
         return WithStrings({string, VersionStringNode(u"After", u"x")});
       },
       {"info", "strings", "table 040904b0", "string Legal[cut]=[cut]"}},
      {"wLength 0 ends the list of strings",
       [] {
         VersionNode empty = VersionStringNode(u"Zero", u"z");
         empty.length = 0;
         return WithStrings(
             {VersionStringNode(u"First", u"1"), empty, VersionStringNode(u"Never", u"n")});
       },
       {"info", "strings", "table 040904b0", "string First=1"}},
      {"a wLength below the header ends the list too",
       [] {
         VersionNode short_block = VersionStringNode(u"Five", u"5");
         short_block.length = 5;
         return WithStrings({short_block, VersionStringNode(u"Never", u"n")});
       },
       {"info", "strings", "table 040904b0"}},
      {"a table longer than its StringFileInfo is cut at the StringFileInfo's end",
       [] {
         VersionNode table = TwoStrings();
         table.length = 0xF000;
         VersionNode info = StringFileInfoNode({table});
         VersionNode root = VersionInfoNode({}, {info, VarFileInfoNode({{1, 2}})});
         Bytes data = VersionNodeBytes(root);
         return data;
       },
       {"info", "strings", "table 040904b0", "string CompanyName=Works", "string FileVersion=1.2",
        "vars", "translation 0001 0002"}},
      {"blocks past the root's wLength are not read",
       [] {
         VersionNode root = VersionInfoNode({}, {StringFileInfoNode({TwoStrings()})});
         root.length = 92 + 4;  // the fixed part and a little of the StringFileInfo's header
         return VersionNodeBytes(root);
       },
       {"info"}},
      {"a block whose wLength claims more than the version data ends with the data",
       [] {
         Bytes data = WithStrings({VersionStringNode(u"Cut", u"abcdefgh")});
         data.resize(data.size() - 8);  // the value's last units and its zero
         return data;
       },
       {"info", "strings", "table 040904b0", "string Cut=abcde[cut]"}},
      {"blocks of other keys and blocks nested in strings are passed over",
       [] {
         VersionNode nested = VersionStringNode(u"Outer", u"o");
         nested.children = {VersionStringNode(u"Inner", u"i")};
         VersionNode other{u"OtherFileInfo"};
         other.children = {TwoStrings()};
         VersionNode var{u"NotTranslation", 0, {1, 0, 2, 0}};
         VersionNode vars{u"VarFileInfo"};
         vars.children = {var};
         return VersionNodeBytes(VersionInfoNode(
             {}, {other, StringFileInfoNode({StringTableNode(u"k", {nested})}), vars}));
       },
       {"info", "strings", "table k", "string Outer=o", "vars"}},
      {"a partial translation pair is left out, and the Var ends at its block",
       [] {
         VersionNode vars = VarFileInfoNode({{0x0409, 0x04b0}});
         vars.children[0].value.insert(vars.children[0].value.end(), {7, 0});
         vars.children[0].value_length = 200;
         return VersionNodeBytes(VersionInfoNode({}, {vars}));
       },
       {"info", "vars", "translation 0409 04b0"}},
  };
  for (const MalformedCase& test : cases) {
    SCOPED_TRACE(test.what);
    EXPECT_EQ(Walk(test.data()), test.expected);
  }
}

// Whatever the bytes, the walk ends, and hands at most a few times the root's units: each level
// of blocks lies inside the one before, and the blocks of one list do not overlap.
TEST(VersionWalkTest, RandomDamageEndsWithBoundedFacts) {
  std::mt19937 random(20270104);
  const Bytes good = VersionNodeBytes(VersionInfoNode(
      {}, {StringFileInfoNode({TwoStrings(), TwoStrings()}), VarFileInfoNode({{1, 2}})}));
  for (int round = 0; round < 2000; ++round) {
    Bytes data = good;
    const int changes = 1 + static_cast<int>(random() % 8);
    for (int change = 0; change < changes; ++change) {
      const std::size_t at = random() % data.size();
      data[at] = static_cast<std::uint8_t>(random() % 4 == 0 ? 0 : random());
    }
    if (random() % 4 == 0) data.resize(random() % data.size());
    std::uint64_t units = 0;
    const Lines lines = Walk(data, &units);
    EXPECT_LE(units, 4 * data.size() / 2 + 8) << round;
    EXPECT_LE(lines.size(), data.size()) << round;
  }
}

}  // namespace
}  // namespace tarvil::test
