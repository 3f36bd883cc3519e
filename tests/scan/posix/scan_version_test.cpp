// The scan's version strings and translations: their JSON on built version data, cut at the
// area's cap, hostile version data within bounds and valid, and python3-pefile's FileInfo of the
// same files on the fixtures, built images and the malformed corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/scan/posix/scan_check_support.h"
#include "tests/scan/scan_test_support.h"
#include "tests/support/pefile_differences.h"
#include "tests/support/program_run.h"
#include "tests/support/report_files.h"
#include "tests/support/resource_builder.h"
#include "tests/support/scan_output_check.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

// The text of the value of the first member `key` of the object's text, as the scan wrote it.
std::string MemberText(const std::string& text, const std::string& key) {
  const std::size_t start = text.find("\"" + key + "\":");
  if (start == std::string::npos) return "<no " + key + ">";
  const std::size_t value = start + key.size() + 3;
  int depth = 0;
  bool in_string = false;
  for (std::size_t at = value; at < text.size(); ++at) {
    const char c = text[at];
    if (in_string) {
      if (c == '\\') ++at;
      if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if ((c == ']' || c == '}') && --depth == 0) {
      return text.substr(value, at + 1 - value);
    }
  }
  return "<unclosed " + key + ">";
}

// The object of the image whose version data is `data`, checked against the schema.
std::string VersionObject(const Bytes& data, const ScanLimits& limits = {}) {
  const TempDir dir;
  const ScannedObject scanned = ScanFile(dir.Write("v.exe", ImageWithVersion(data)), limits);
  EXPECT_EQ(ObjectSchemaProblems(scanned.text), "");
  return scanned.text;
}

std::u16string Units(std::initializer_list<char16_t> units) { return std::u16string(units); }

TEST(ScanVersionTest, WritesTablesStringsAndTranslationsInFileOrder) {
  VersionNode cut = VersionStringNode(u"ProductName", u"Tool");
  cut.value.resize(4);
  cut.value_length = 40;
  const Bytes data = VersionNodeBytes(VersionInfoNode(
      {}, {VarFileInfoNode({{0x0409, 0x04b0}, {0x0407, 0x04e4}}),
           StringFileInfoNode(
               {StringTableNode(u"040904B0",
                                {VersionStringNode(u"CompanyName", u"W\x1b\u00e9"),
                                 VersionStringNode(u"FileVersion", Units({u'1', 0xD800}))}),
                StringTableNode(u"lang", {VersionStringNode(u"Comments", u""), cut})})}));
  const std::string text = VersionObject(data);
  EXPECT_EQ(MemberText(text, "file_info"),
            R"([{"VarFileInfo":{"Translation":[{"language":1033,"code_page":1200},)"
            R"({"language":1031,"code_page":1252}]}},)"
            R"({"StringFileInfo":[{"key":"040904B0","language":1033,"code_page":1200,"strings":[)"
            R"({"key":"CompanyName","value":"W\u001Bé"},)"
            R"({"key":"FileVersion","value":"1�","value_hex":"310000d8"}]},)"
            R"({"key":"lang","strings":[{"key":"Comments","value":""},)"
            R"({"key":"ProductName","value":"To","truncated":true}]}]}])");
  EXPECT_FALSE(ParseObject(text)["pe"]["version"].HasMember("truncated"));
}

// At a small cap the list ends at the last element that fits, its levels closed, and says so.
TEST(ScanVersionTest, IsCutAtTheAreasCapAndSaysSo) {
  const Bytes data = HostileVersionData(HostileVersion::kManyStrings);
  const rapidjson::Document whole = ParseObject(VersionObject(data));
  const rapidjson::Value& strings =
      whole["pe"]["version"]["file_info"][0]["StringFileInfo"][0]["strings"];
  EXPECT_EQ(strings.Size(), 8000u);
  ScanLimits limits;
  limits.area_cap = 4096;
  const rapidjson::Document cut = ParseObject(VersionObject(data, limits));
  const rapidjson::Value& version = cut["pe"]["version"];
  EXPECT_TRUE(version["truncated"].GetBool());
  const rapidjson::Value& kept = version["file_info"][0]["StringFileInfo"][0]["strings"];
  EXPECT_GT(kept.Size(), 100u);
  EXPECT_LT(kept.Size(), 4096u / 20);
  EXPECT_TRUE(cut["pe"]["resources"]["types"].IsArray()) << "the lists after it are still there";
}

// Each hostile construction gives a valid object of a bounded version list: every string the
// walk can find (at most one per 8 bytes of the 64 KiB root), none beyond its block.
TEST(ScanVersionTest, HostileVersionDataStaysWithinItsBounds) {
  struct Case {
    HostileVersion kind;
    std::size_t tables;
    std::size_t strings;  // of the first table
    bool cut;             // the strings say "truncated"
  };
  const Case cases[] = {
      {HostileVersion::kManyStrings, 1, 8000, false},
      {HostileVersion::kValuesPastTheirBlock, 1, 4000, true},
      {HostileVersion::kSurrogateTexts, 1, 15, false},
      {HostileVersion::kClaimsPastTheParent, 1, 1, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(static_cast<int>(test.kind));
    const std::string text = VersionObject(HostileVersionData(test.kind));
    EXPECT_LT(text.size(), 512u * 1024);
    const rapidjson::Document object = ParseObject(text);
    const rapidjson::Value& tables = object["pe"]["version"]["file_info"][0]["StringFileInfo"];
    ASSERT_EQ(tables.Size(), test.tables);
    const rapidjson::Value& strings = tables[0]["strings"];
    ASSERT_EQ(strings.Size(), test.strings);
    EXPECT_EQ(strings[0].HasMember("truncated"), test.cut);
  }
}

// Scans the files, runs the checker, and expects every difference to be known and every known
// one of the files scanned to be there still.
void ExpectPefilesFileInfo(const std::vector<std::string>& paths) {
  ScanOutputFile output;
  std::set<std::string> files;
  for (const std::string& path : paths) {
    output.Add(ScanFile(path).text);
    files.insert(std::filesystem::path(path).filename().string());
  }
  ExpectOnlyKnownDifferences(output, files, "check_version_with_pefile.py",
                             kVersionPefileDifferences, "pefile");
}

// Built version data that pefile reads as the walk does.
std::vector<std::pair<std::string, Bytes>> VersionImages() {
  const VersionNode english = StringTableNode(
      u"040904b0",
      {VersionStringNode(u"CompanyName", u"Works"),
       VersionStringNode(u"FileDescription", u"A tool"),
       VersionStringNode(u"FileVersion", u"1.2.3.4"), VersionStringNode(u"InternalName", u"tool"),
       VersionStringNode(u"LegalCopyright", u"(c) \u00e9"),
       VersionStringNode(u"OriginalFilename", u"tool.exe"),
       VersionStringNode(u"ProductName", u"Tool"), VersionStringNode(u"ProductVersion", u"1.2"),
       VersionStringNode(u"Other Key", u"x")});
  const VersionNode german =
      StringTableNode(u"040704e4", {VersionStringNode(u"CompanyName", u"W")});
  const VersionNode root = VersionInfoNode(
      {}, {StringFileInfoNode({english, german}), VarFileInfoNode({{0x0409, 0x04b0}})});
  std::vector<std::pair<std::string, Bytes>> images;
  images.emplace_back("version_full.exe", ImageWithVersion(VersionNodeBytes(root)));
  images.emplace_back("version_many_strings.exe",
                      ImageWithVersion(HostileVersionData(HostileVersion::kManyStrings)));
  images.emplace_back("version_values_past_blocks.exe",
                      ImageWithVersion(HostileVersionData(HostileVersion::kValuesPastTheirBlock)));
  return images;
}

TEST(ScanVersionTest, FixturesAndBuiltImagesGivePefilesFileInfo) {
  if (!HavePythonModule("pefile")) GTEST_SKIP() << "python3-pefile is not installed";
  const TempDir dir;
  std::vector<std::string> paths;
  for (const auto& [name, bytes] : VersionImages()) paths.push_back(dir.Write(name, bytes));
  for (const char* fixture :
       {"hello32.exe", "hello64.exe", "lib32.dll", "lib64.dll", "facts32.dll", "facts64.dll"}) {
    paths.push_back(FixturePath(fixture));
  }
  ExpectPefilesFileInfo(paths);
}

TEST(ScanVersionTest, TheMalformedCorpusGivesPefilesFileInfoOrTheDifferenceIsKnown) {
  if (!HavePythonModule("pefile")) GTEST_SKIP() << "python3-pefile is not installed";
  const std::vector<std::string> paths = MalformedCorpusFiles();
  if (paths.empty()) GTEST_SKIP() << "the malformed corpus is not beside the repository";
  ExpectPefilesFileInfo(paths);
}

}  // namespace
}  // namespace tarvil::test
