// The parts' digests as python3-pefile and hashlib compute them: each section's MD5 and SHA-256
// and the overlay's digests and entropy, on the fixtures, the fact images and the malformed
// corpus (tests/scan/check_digests_with_pefile.py says where the two read other bytes).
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
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

// Scans `paths` and expects every digest the checker finds to differ to be a known difference,
// and every known one of the files compared to differ still.
void ExpectPefilesDigests(const std::vector<std::string>& paths) {
  ScanOutputFile output;
  std::set<std::string> files;
  for (const std::string& path : paths) {
    output.Add(ScanFile(path).text);
    files.insert(std::filesystem::path(path).filename().string());
  }
  const std::string checked =
      ExpectOnlyKnownDifferences(output, files, "check_digests_with_pefile.py",
                                 kDigestPefileDifferences, "pefile and hashlib");
  // One summary line: the checker read the whole file.
  EXPECT_NE(checked.find("compared "), std::string::npos) << checked;
}

TEST(ScanDigestsTest, FixturesAndFactImagesGivePefilesDigests) {
  if (!HavePythonModule("pefile")) {
    GTEST_SKIP() << "python3-pefile is not installed";
  }
  const TempDir dir;
  std::vector<std::string> paths;
  for (const char* fixture :
       {"hello32.exe", "hello64.exe", "lib32.dll", "lib64.dll", "facts32.dll", "facts64.dll"}) {
    paths.push_back(FixturePath(fixture));
  }
  for (const FactImage& image : FactPartImages()) {
    paths.push_back(dir.Write(image.name, image.bytes));
  }
  ExpectPefilesDigests(paths);
}

TEST(ScanDigestsTest, TheMalformedCorpusGivesPefilesDigests) {
  if (!HavePythonModule("pefile")) {
    GTEST_SKIP() << "python3-pefile is not installed";
  }
  const std::vector<std::string> paths = MalformedCorpusFiles();
  if (paths.empty()) GTEST_SKIP() << "the malformed corpus is not beside the repository";
  ExpectPefilesDigests(paths);
}

}  // namespace
}  // namespace tarvil::test
