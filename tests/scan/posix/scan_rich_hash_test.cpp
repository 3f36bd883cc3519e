// The scan's rich header hash against python3-yara's clear data of the same header, on the
// fixtures, built rich headers (odd ones and one past the area's cap) and the malformed corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/scan/fact_scan_images.h"
#include "tests/scan/posix/scan_check_support.h"
#include "tests/scan/scan_test_support.h"
#include "tests/support/pefile_differences.h"
#include "tests/support/program_run.h"
#include "tests/support/report_files.h"
#include "tests/support/rich_header_builder.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

Bytes RichImage(const RichHeaderSpec& spec) {
  Bytes image = PeImageBuilder::Pe32().NtHeadersAt(0x200).Build();
  WriteRichHeader(image, spec);
  return image;
}

struct NamedImage {
  std::string name;
  Bytes bytes;
  ScanLimits limits;
};

std::vector<NamedImage> RichImages() {
  const std::vector<RichEntrySpec> two = {{1, 2, 3}, {4, 5, 6}};
  std::vector<NamedImage> images;
  images.push_back({"rich_checksum.exe", RichImage({0x80, two}), {}});
  images.push_back({"rich_no_entries.exe", RichImage({0x80, {}}), {}});
  images.push_back({"rich_padding.exe", RichImage({0x80, two, 7, true, true, 9}), {}});
  images.push_back({"rich_later_start.exe", RichImage({0xC0, two, 0x0BADF00D}), {}});
  images.push_back({"rich_no_start.exe", RichImage({0x80, two, std::nullopt, false, true}), {}});
  // A lone word before "Rich", which is no entry but is part of the clear data.
  Bytes lone = PeImageBuilder::Pe32().NtHeadersAt(0x200).Build();
  const std::uint32_t key = WriteRichHeader(lone, {0x80, two, 0x55});
  Store32(lone, 0xA0, 0x1234 ^ key);
  Store32(lone, 0xA4, 0x68636952u);  // "Rich" one word later
  Store32(lone, 0xA8, key);
  images.push_back({"rich_lone_word.exe", lone, {}});
  // More entries than the area admits: the hash is still over every one.
  ScanLimits small;
  small.max_object_size = ScanLimits::kLeastMaxObjectSize;
  std::vector<RichEntrySpec> many(40000, {0x0104, 0x7809, 31});
  Bytes crowded = PeImageBuilder::Pe32().NtHeadersAt(0x80 + 16 + 8 * 40000 + 8 + 0x40).Build();
  WriteRichHeader(crowded, {0x80, many});
  images.push_back({"rich_past_cap.exe", crowded, small});
  return images;
}

// Where YARA's clear data and the scan's hash part, and why the scan's is kept.
inline constexpr KnownDifference kYaraRichDifferences[] = {
    {"rich_padding.exe", "rich_hash",
     "yara takes a rich header only where the three words behind the masked \"DanS\" are the key "
     "(zero once unmasked); the reader takes the nearest \"DanS\" all the same, says "
     "padding_not_zero, and the hash covers the words as they are"},
};

// Scans the files, runs the checker, and expects every difference to be known and every known
// one of the files scanned to be there still.
void ExpectYarasHashes(const std::vector<std::string>& paths,
                       const std::vector<ScanLimits>& limits) {
  ScanOutputFile output;
  std::set<std::string> files;
  for (std::size_t at = 0; at < paths.size(); ++at) {
    output.Add(ScanFile(paths[at], at < limits.size() ? limits[at] : ScanLimits{}).text);
    files.insert(std::filesystem::path(paths[at]).filename().string());
  }
  ExpectOnlyKnownDifferences(output, files, "check_rich_hash_with_yara.py", kYaraRichDifferences,
                             "yara");
}

TEST(ScanRichHashTest, FixturesAndBuiltRichHeadersGiveYarasClearData) {
  if (!HavePythonModule("yara")) GTEST_SKIP() << "python3-yara is not installed";
  const TempDir dir;
  std::vector<std::string> paths;
  std::vector<ScanLimits> limits;
  for (const NamedImage& image : RichImages()) {
    paths.push_back(dir.Write(image.name, image.bytes));
    limits.push_back(image.limits);
    // The objects themselves: a hash wherever there is a "DanS", also past the cap.
    const rapidjson::Document object = ParseObject(ScanFile(paths.back(), image.limits).text);
    const rapidjson::Value& rich = object["pe"]["rich"];
    SCOPED_TRACE(image.name);
    EXPECT_EQ(rich.HasMember("hash"), image.name != "rich_no_start.exe");
    EXPECT_EQ(rich.HasMember("truncated"), image.name == "rich_past_cap.exe");
  }
  for (const FactImage& image : FactPartImages()) {
    paths.push_back(dir.Write(image.name, image.bytes));
  }
  for (const char* fixture :
       {"hello32.exe", "hello64.exe", "lib32.dll", "lib64.dll", "facts32.dll", "facts64.dll"}) {
    paths.push_back(FixturePath(fixture));
  }
  ExpectYarasHashes(paths, limits);
}

TEST(ScanRichHashTest, TheMalformedCorpusGivesYarasClearDataOrTheDifferenceIsKnown) {
  if (!HavePythonModule("yara")) GTEST_SKIP() << "python3-yara is not installed";
  const std::vector<std::string> paths = MalformedCorpusFiles();
  if (paths.empty()) GTEST_SKIP() << "the malformed corpus is not beside the repository";
  ExpectYarasHashes(paths, {});
}

}  // namespace
}  // namespace tarvil::test
