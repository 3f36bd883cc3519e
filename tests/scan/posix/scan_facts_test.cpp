// The scan's fact parts (imphash and the imported names, exports, delay_imports, tls, clr,
// debug, rich, certificates, overlay) as a consumer reads them: valid against the schema on every
// fact image, hostile and cut ones included, and equal to what python3-pefile reads where the two
// read the same facts.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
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

TEST(ScanFactsTest, EveryFactImageGivesOneValidObject) {
  const TempDir dir;
  ScanOutputFile output;
  int number = 0;
  const auto add = [&](const Bytes& bytes, const ScanLimits& limits) {
    const ScannedObject scanned =
        ScanFile(dir.Write("image" + std::to_string(number++) + ".exe", bytes), limits);
    ASSERT_TRUE(scanned.outcome.written);
    (void)ParseObject(scanned.text);
    output.Add(scanned.text);
  };
  for (const FactImage& image : FactPartImages()) add(image.bytes, {});
  for (const FactImage& image : CutFactImages(0x100)) add(image.bytes, {});
  // The worst cases under a cap they reach, and under one every part reaches.
  for (const HostileFactImage& image : HostileFactImages(1024 * 1024)) {
    SCOPED_TRACE(image.name);
    add(image.bytes, ScanLimits{std::uint64_t{1} << 20});
    add(image.bytes, ScanLimits{8192});
  }
  EXPECT_EQ(output.Problems(), "");
}

// Where pefile's reading and the scan's part on a file beyond where the readers' own do
// (kPefileDifferences, kDirectoryPefileDifferences): the import hash, taken from the import walk
// by the loader's rule.
constexpr char kPefileDropsNames[] =
    "pefile leaves out names with characters other than letters, digits and ._?@$()<>, and hashes "
    "a DLL name with characters no file name has as *invalid*; the hash takes the names stored";
constexpr char kLoaderEndsAtNoName[] =
    "the third descriptor has no Name: the loader's list ends there, with two DLLs; pefile ends "
    "only at an all-zero descriptor and imports the name at RVA 0 (\"MZ\") and a fourth DLL";
constexpr char kRelocatedDllName[] =
    "the descriptors and lookup entries are made right by base relocations that the loader "
    "applies before it binds the imports: as stored, the first DLL's Name RVA (0xfffe10e0) maps "
    "nowhere, so the hash is given up, as it could not be taken over the whole list, and msvcrt's "
    "entry reads as an ordinal; pefile leaves the first DLL out and reads msvcrt's printf";
constexpr char kHashGivenUp[] =
    "thousands of descriptors of 262144 functions each: the hash's text passes its 16 MiB limit "
    "and the hash is given up; pefile stops at the first DLL name it would not take";

const KnownDifference kScanPefileDifferences[] = {
    {"imports_odd_names64.exe", "imphash", kPefileDropsNames},
    {"imports_odd_names64.exe", "imports", kPefileDropsNames},
    {"ctxt-ld.exe", "imphash", kPefileDropsNames},
    {"ctxt-ld.exe", "imports", kPefileDropsNames},
    {"dllweirdexp-ld.exe", "imphash", kPefileDropsNames},
    {"dllweirdexp-ld.exe", "imports", kPefileDropsNames},
    {"ownexportsdot.exe", "imphash", kPefileDropsNames},
    {"ownexportsdot.exe", "imports", kPefileDropsNames},
    {"imports_badterm.exe", "imphash", kLoaderEndsAtNoName},
    {"imports_badterm.exe", "imports", kLoaderEndsAtNoName},
    {"imports_relocW7.exe", "imphash", kRelocatedDllName},
    {"imports_relocW7.exe", "imports", kRelocatedDllName},
    {"manyimportsW7.exe", "imphash", kHashGivenUp},
};

// Every difference the scan may show: the readers' and its own. The readers' cross-check also
// hashes the list as built ("imphash-built"), which the scan does not.
std::vector<KnownDifference> KnownDifferences() {
  std::vector<KnownDifference> known;
  for (const auto& table : {std::span<const KnownDifference>(kPefileDifferences),
                            std::span<const KnownDifference>(kDirectoryPefileDifferences),
                            std::span<const KnownDifference>(kScanPefileDifferences)}) {
    for (const KnownDifference& difference : table) {
      if (std::string_view(difference.part) != "imphash-built") known.push_back(difference);
    }
  }
  return known;
}

// Scans `paths`, runs the checker over the objects, and expects every difference it prints to
// be known, and every known one of the files compared to be there still.
void ExpectPefilesFacts(const std::vector<std::string>& paths) {
  ScanOutputFile output;
  std::set<std::string> files;
  for (const std::string& path : paths) {
    output.Add(ScanFile(path).text);
    files.insert(std::filesystem::path(path).filename().string());
  }
  ExpectOnlyKnownDifferences(output, files, "check_facts_with_pefile.py", KnownDifferences(),
                             "pefile");
}

TEST(ScanFactsTest, FixturesAndBuilderImagesGivePefilesFacts) {
  if (!HavePythonModule("pefile")) GTEST_SKIP() << "python3-pefile is not installed";
  const TempDir dir;
  std::vector<std::string> paths;
  for (const char* fixture :
       {"hello32.exe", "hello64.exe", "lib32.dll", "lib64.dll", "facts32.dll", "facts64.dll"}) {
    paths.push_back(FixturePath(fixture));
  }
  for (const FactImage& image : FactPartImages())
    paths.push_back(dir.Write(image.name, image.bytes));
  ExpectPefilesFacts(paths);
}

TEST(ScanFactsTest, TheMalformedCorpusGivesPefilesFactsOrTheDifferenceIsKnown) {
  if (!HavePythonModule("pefile")) GTEST_SKIP() << "python3-pefile is not installed";
  const std::vector<std::string> paths = MalformedCorpusFiles();
  if (paths.empty()) GTEST_SKIP() << "the malformed corpus is not beside the repository";
  ExpectPefilesFacts(paths);
}

}  // namespace
}  // namespace tarvil::test
