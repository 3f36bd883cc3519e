// The fact readers against python3-pefile on the fixtures, the builder images and the malformed
// corpus; the debug directory against llvm-readobj; the ordinal names against pefile's tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "filefacts/md5_digest.h"
#include "image/import_hash.h"
#include "tests/image/fact_lines.h"
#include "tests/support/fact_images.h"
#include "tests/support/pefile_differences.h"
#include "tests/support/program_run.h"
#include "tests/support/report_files.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

// Debian's interpreter by its full path: another python3 on PATH may lack pefile.
constexpr char kPython[] = "/usr/bin/python3";
constexpr char kReadobj[] = "/usr/bin/llvm-readobj";

std::string Checker() { return std::string(TARVIL_SOURCE_DIR) + "/tests/support/pefile_facts.py"; }

bool HavePefile() { return RunProgram(kPython, {"-c", "import pefile"}, ".").exit_status == 0; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// pefile's lines of each file, from one run of the checker over all of them.
std::map<std::string, std::vector<std::string>> PefileFacts(const std::vector<std::string>& paths) {
  std::vector<std::string> arguments = {Checker()};
  arguments.insert(arguments.end(), paths.begin(), paths.end());
  const ProgramRun run = RunProgram(kPython, arguments, ".");
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;
  std::map<std::string, std::vector<std::string>> facts;
  std::vector<std::string>* current = nullptr;
  for (const std::string& line : Lines(run.standard_output)) {
    if (line.rfind("== ", 0) == 0) {
      current = &facts[line.substr(3)];
    } else if (current != nullptr) {
      current->push_back(line);
    }
  }
  return facts;
}

Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  if (hex == "-") return bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string Word(const std::string& line, std::size_t index) {
  std::istringstream words(line);
  std::string word;
  for (std::size_t i = 0; i <= index && words >> word;) ++i;
  return word;
}

std::string ImportHashOf(ImportHash<Md5Digest>& hash) {
  const std::optional<std::array<std::uint8_t, 16>> digest = hash.Final();
  return digest ? ImportHashHex(*digest) : "given up";
}

// The import hash of the list pefile read, taken by ImportHash. Until the import walk hands its
// facts to visitors, this stands in for the walk: it checks the hash's own rules (endings, case,
// ordinal names) against pefile's on the same list.
std::string ImportHashOfPefileList(const std::vector<std::string>& lines) {
  ImportHash<Md5Digest> hash;
  for (const std::string& line : lines) {
    const std::string tag = Word(line, 0);
    if (tag == "import.dll") {
      const Bytes name = FromHex(Word(line, 1));
      hash.AddDll(View(name));
    } else if (tag == "import.name") {
      const Bytes name = FromHex(Word(line, 1));
      static_cast<void>(hash.AddFunction(View(name)));
    } else if (tag == "import.ordinal") {
      static_cast<void>(hash.AddOrdinal(static_cast<std::uint16_t>(std::stoul(Word(line, 1)))));
    }
  }
  return ImportHashOf(hash);
}

// The import hash of a list as it was built.
std::string ImportHashOfBuiltList(const std::vector<ImportedDll>& dlls) {
  ImportHash<Md5Digest> hash;
  for (const ImportedDll& dll : dlls) {
    hash.AddDll(platform::ByteView(reinterpret_cast<const std::uint8_t*>(dll.name.data()),
                                   dll.name.size()));
    for (const ImportThunk& thunk : dll.functions) {
      if (thunk.kind == ImportThunk::Kind::kByOrdinal) {
        static_cast<void>(hash.AddOrdinal(static_cast<std::uint16_t>(thunk.value)));
      } else {
        static_cast<void>(hash.AddFunction(platform::ByteView(
            reinterpret_cast<const std::uint8_t*>(thunk.name.data()), thunk.name.size())));
      }
    }
  }
  return ImportHashOf(hash);
}

// Every fact reader on one file's bytes, as the scan calls them: the headers found, the layout
// Magic names (PE32+ for any other value).
std::vector<std::string> AllFactLines(platform::ByteView file) {
  std::vector<std::string> lines;
  const std::optional<platform::ImageFrame> frame =
      platform::FindImageFrame(file, {platform::OptionalHeaderLayout::kPe32Plus});
  if (!frame) return lines;
  DebugLines debug;
  ReadDebugDirectory(file, *frame, debug);
  RichLines rich;
  ReadRichHeader(file, frame->headers, rich);
  CertificateLines certificates;
  ReadCertificateTable(file, frame->headers, certificates);
  for (auto* part : {&debug.lines, &rich.lines, &certificates.lines}) {
    lines.insert(lines.end(), part->begin(), part->end());
  }
  lines.push_back(OverlayLine(FindOverlay(file, *frame)));
  return lines;
}

// Our facts in pefile's terms: the overlay as it would begin were the certificate table not
// counted (pefile takes the table for appended data), the CodeView records pefile decodes.
std::vector<std::string> OurComparableLines(const Bytes& bytes) {
  const platform::ByteView file = View(bytes);
  std::vector<std::string> lines;
  for (const std::string& line : AllFactLines(file)) {
    if (line.rfind("debug.codeview", 0) == 0 && Word(line, 2) == "other") continue;
    if (line.rfind("overlay", 0) == 0) continue;
    lines.push_back(line);
  }
  if (const std::optional<platform::ImageFrame> frame =
          platform::FindImageFrame(file, {platform::OptionalHeaderLayout::kPe32Plus})) {
    const OverlayFacts overlay = FindOverlay(file, *frame);
    lines.push_back(
        overlay.raw_data_end < bytes.size()
            ? Line("overlay", Hex(overlay.raw_data_end), Hex(bytes.size() - overlay.raw_data_end))
            : "overlay none");
  }
  return lines;
}

const KnownDifference* FindKnownDifference(const std::string& file, const std::string& part) {
  for (const KnownDifference& difference : kPefileDifferences) {
    if (file == difference.file && part == difference.part) return &difference;
  }
  return nullptr;
}

struct Part {
  const char* name;
  std::initializer_list<std::string_view> tags;
};
const Part kParts[] = {
    {"debug", {"debug.entry", "debug.codeview"}},
    {"rich", {"rich", "rich.entry", "rich.checksum"}},
    {"certificates", {"cert.table", "cert"}},
    {"overlay", {"overlay"}},
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "  " + line + "\n";
  return text;
}

// Compares every part of one file, and its import hash; returns the parts that differed.
std::set<std::string> Compare(const std::string& name, const Bytes& bytes,
                              const std::vector<std::string>& theirs,
                              const std::vector<ImportedDll>* built) {
  std::set<std::string> differing;
  const auto check = [&](const std::string& part, const auto& ours_value, const auto& their_value,
                         const std::string& shown) {
    if (ours_value == their_value) return;
    differing.insert(part);
    if (FindKnownDifference(name, part) == nullptr) {
      ADD_FAILURE() << name << ": " << part << " differs from pefile\n" << shown;
    }
  };
  const std::vector<std::string> ours = OurComparableLines(bytes);
  for (const Part& part : kParts) {
    const std::vector<std::string> our_lines = Tagged(ours, part.tags);
    const std::vector<std::string> their_lines = Tagged(theirs, part.tags);
    check(part.name, our_lines, their_lines,
          "ours:\n" + Joined(our_lines) + "pefile's:\n" + Joined(their_lines));
  }
  const std::vector<std::string> imphash = Tagged(theirs, {"imphash"});
  if (imphash.size() == 1 && Word(imphash[0], 1) != "-" && Word(imphash[0], 1) != "error") {
    const std::string their_hash = Word(imphash[0], 1);
    const std::string from_list = ImportHashOfPefileList(theirs);
    check("imphash", from_list, their_hash, "ours " + from_list + ", pefile's " + their_hash);
    if (built != nullptr && !built->empty()) {
      const std::string from_built = ImportHashOfBuiltList(*built);
      check("imphash-built", from_built, their_hash,
            "ours " + from_built + ", pefile's " + their_hash);
    }
  }
  return differing;
}

// Each known difference of the files compared is still there, so that the list stays true.
void ExpectKnownDifferencesSeen(const std::set<std::string>& compared,
                                const std::set<std::string>& seen) {
  for (const KnownDifference& difference : kPefileDifferences) {
    if (compared.count(difference.file) == 0) continue;
    const std::string key = std::string(difference.file) + " " + difference.part;
    EXPECT_TRUE(seen.count(key)) << key << " no longer differs";
  }
}

TEST(PefileFactsTest, FixturesAndBuilderImagesReadAsPefileReadsThem) {
  if (!HavePefile()) GTEST_SKIP() << "python3-pefile is not installed";
  const TempDir dir;
  std::vector<std::string> paths;
  std::map<std::string, const FactImage*> built;
  const std::vector<FactImage> images = FactImages();
  for (const FactImage& image : images) {
    paths.push_back(dir.Write(image.name, image.bytes));
    built[paths.back()] = &image;
  }
  for (const char* fixture : {"hello64.exe", "hello32.exe", "lib64.dll", "lib32.dll"}) {
    paths.push_back(FixturePath(fixture));
  }
  const std::map<std::string, std::vector<std::string>> facts = PefileFacts(paths);
  std::set<std::string> compared;
  std::set<std::string> seen_differences;
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const auto found = facts.find(path);
    ASSERT_NE(found, facts.end());
    ASSERT_TRUE(Tagged(found->second, {"error"}).empty()) << found->second[0];
    const std::string name = std::filesystem::path(path).filename().string();
    compared.insert(name);
    const auto image = built.find(path);
    const Bytes bytes = image != built.end() ? image->second->bytes : ReadFileBytes(path);
    for (const std::string& part :
         Compare(name, bytes, found->second,
                 image != built.end() ? &image->second->imports : nullptr)) {
      seen_differences.insert(name + " " + part);
    }
  }
  ExpectKnownDifferencesSeen(compared, seen_differences);
}

TEST(PefileFactsTest, TheMalformedCorpusReadsAsPefileReadsIt) {
  if (!HavePefile()) GTEST_SKIP() << "python3-pefile is not installed";
  const std::vector<std::string> paths = MalformedCorpusFiles();
  if (paths.empty()) GTEST_SKIP() << "the malformed corpus is not beside the repository";
  const std::map<std::string, std::vector<std::string>> facts = PefileFacts(paths);
  std::set<std::string> compared;
  std::set<std::string> seen_differences;
  std::vector<std::string> skipped;
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const auto found = facts.find(path);
    ASSERT_NE(found, facts.end());
    const std::string name = std::filesystem::path(path).filename().string();
    if (!Tagged(found->second, {"error"}).empty()) {
      skipped.push_back(name + ": pefile cannot read it (" + found->second[0] + ")");
      continue;
    }
    compared.insert(name);
    for (const std::string& part : Compare(name, ReadFileBytes(path), found->second, nullptr)) {
      seen_differences.insert(name + " " + part);
    }
  }
  ExpectKnownDifferencesSeen(compared, seen_differences);
  for (const std::string& line : skipped) std::cout << "skipped " << line << "\n";
}

// Where python3-pefile's ordinal tables and the DLLs' exports both name an ordinal, the names
// agree, but for these. Wine's builds fix the ordinals that Windows programs import by (the
// Windows Sockets 1.1 set: 1-23, 51-57, 101-116, 151 and 500; nearly all of oleaut32's) and give
// their other exports the free ordinals in the order of their own definitions: there the names
// differ from pefile's (ws2_32's 24-50 and 58-99, oleaut32's 144, 145, 151, 300 and 301). And
// pefile gives wsock32.dll the table of ws2_32.dll, whose ordinals 10 to 12 name inet_addr,
// inet_ntoa and ioctlsocket in another order than wsock32 exports them.
std::set<int> Ordinals(std::initializer_list<std::pair<int, int>> ranges) {
  std::set<int> ordinals;
  for (const auto& [first, last] : ranges) {
    for (int ordinal = first; ordinal <= last; ++ordinal) ordinals.insert(ordinal);
  }
  return ordinals;
}

TEST(OrdinalNamesTest, AgreeWithPefilesTablesWhereBothNameAnOrdinal) {
  if (!HavePefile()) GTEST_SKIP() << "python3-pefile is not installed";
  const ProgramRun run = RunProgram(kPython, {Checker(), "--ordinal-names"}, ".");
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  std::map<std::string, std::map<int, std::string>> theirs;
  for (const std::string& line : Lines(run.standard_output)) {
    theirs[Word(line, 1)][std::stoi(Word(line, 2))] = Word(line, 3);
  }
  const std::map<std::string, std::set<int>> expected = {
      {"ws2_32.dll", Ordinals({{24, 50}, {58, 99}})},
      {"wsock32.dll", Ordinals({{10, 12}})},
      {"oleaut32.dll", {144, 145, 151, 300, 301}},
  };
  for (const OrdinalNameDll& dll : kOrdinalNameDlls) {
    const std::string name(dll.dll);
    SCOPED_TRACE(name);
    const std::map<int, std::string>& their_names = theirs[name];
    ASSERT_FALSE(their_names.empty());
    std::set<int> differing;
    std::size_t both = 0;
    for (const OrdinalName& row : dll.names) {
      const auto found = their_names.find(row.ordinal);
      if (found == their_names.end()) continue;
      ++both;
      if (found->second != row.name) differing.insert(row.ordinal);
    }
    EXPECT_EQ(differing, expected.at(name));
    std::cout << name << ": " << both << " ordinals named by both, " << differing.size()
              << " differently; " << dll.names.size() - both << " named by the DLL alone, "
              << their_names.size() - both << " by pefile alone\n";
  }
}

TEST(OrdinalNamesTest, TheTableIsWhatTheInstalledDllsExport) {
  if (!HavePefile()) GTEST_SKIP() << "python3-pefile is not installed";
  for (const char* dll : {"/usr/lib/i386-linux-gnu/wine/i386-windows/ws2_32.dll",
                          "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/ws2_32.dll"}) {
    if (!std::filesystem::exists(dll)) GTEST_SKIP() << dll << " is not installed (libwine)";
  }
  const ProgramRun run = RunProgram(
      kPython, {std::string(TARVIL_SOURCE_DIR) + "/scripts/make-ordinal-names.py", "--check"}, ".");
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;
}

}  // namespace
}  // namespace tarvil::test
