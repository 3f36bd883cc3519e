// The one pass's digests against the tools that compute them on their own: python3-pefile's
// checksum and section entropy, sha1sum and sha256sum, on the fixtures, the builder images and
// the malformed corpus.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "filefacts/file_digests.h"
#include "pe/pe_layout.h"
#include "pe/pe_records.h"
#include "platform/byte_view.h"
#include "platform/files.h"
#include "tests/support/digest_text.h"
#include "tests/support/fact_images.h"
#include "tests/support/program_run.h"
#include "tests/support/report_files.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

// Debian's interpreter by its full path: another python3 on PATH may lack pefile.
constexpr char kPython[] = "/usr/bin/python3";

std::string Script() { return std::string(TARVIL_SOURCE_DIR) + "/tests/support/pefile_digests.py"; }

std::vector<std::string> Words(const std::string& line) {
  std::istringstream stream(line);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

// pefile's lines of each file, from one run over all of them.
std::map<std::string, std::vector<std::vector<std::string>>> PefileDigests(
    const std::vector<std::string>& paths) {
  std::vector<std::string> arguments = {Script()};
  arguments.insert(arguments.end(), paths.begin(), paths.end());
  const ProgramRun run = RunProgram(kPython, arguments, ".");
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;
  std::map<std::string, std::vector<std::vector<std::string>>> facts;
  std::vector<std::vector<std::string>>* current = nullptr;
  std::istringstream stream(run.standard_output);
  for (std::string line; std::getline(stream, line);) {
    if (line.rfind("== ", 0) == 0) {
      current = &facts[line.substr(3)];
    } else if (current != nullptr) {
      current->push_back(Words(line));
    }
  }
  return facts;
}

struct OurDigests {
  FileDigests digests;
  std::uint64_t checksum_field = 0;
  std::uint32_t stored_checksum = 0;
  std::vector<ByteRange> sections;
};

// The pass as the scan runs it: the sections' raw data as the table gives it, the CheckSum field
// of the optional header.
OurDigests DigestsOf(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  const platform::ByteView view(bytes.data(), bytes.size());
  OurDigests ours;
  FileDigestsSetup setup;
  if (const std::optional<platform::PeHeaders> headers = platform::FindPeHeaders(view)) {
    ours.checksum_field = headers->optional_header_offset + 64;
    ours.stored_checksum = view.U32(ours.checksum_field);
    setup.checksum_field = ours.checksum_field;
    for (std::uint64_t i = 0; i < headers->file_header.NumberOfSections; ++i) {
      const auto section = view.Read<platform::IMAGE_SECTION_HEADER>(
          headers->section_table_offset + i * sizeof(platform::IMAGE_SECTION_HEADER));
      ours.sections.push_back({section.PointerToRawData, section.SizeOfRawData});
    }
  }
  setup.ranges = ours.sections;
  platform::File file;
  EXPECT_EQ(platform::OpenExistingForReading(WidePath(path), file), platform::ERROR_SUCCESS);
  ReadAhead reader(file, bytes.size(), ReadAhead::kMostPieces);
  ours.digests = DigestFile(reader, {}, bytes.size(), setup);
  return ours;
}

std::vector<std::string> AllPaths(const TempDir& dir) {
  std::vector<std::string> paths;
  for (const char* name :
       {"hello64.exe", "hello32.exe", "lib64.dll", "lib32.dll", "facts64.dll", "facts32.dll"}) {
    paths.push_back(FixturePath(name));
  }
  for (const FactImage& image : FactImages()) paths.push_back(dir.Write(image.name, image.bytes));
  for (const std::string& path : MalformedCorpusFiles()) paths.push_back(path);
  return paths;
}

TEST(PefileDigestsTest, ChecksumAndSectionEntropyEqualPefiles) {
  if (RunProgram(kPython, {"-c", "import pefile"}, ".").exit_status != 0) {
    GTEST_SKIP() << kPython << " has no pefile (Debian's python3-pefile)";
  }
  TempDir dir;
  const std::vector<std::string> paths = AllPaths(dir);
  const auto pefile = PefileDigests(paths);
  std::size_t checksums = 0;
  std::size_t sections = 0;
  std::size_t rounded = 0;
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const auto found = pefile.find(path);
    ASSERT_NE(found, pefile.end());
    if (!found->second.empty() && found->second.front().front() == "error") continue;
    const OurDigests ours = DigestsOf(path);
    std::size_t section = 0;
    for (const std::vector<std::string>& words : found->second) {
      if (words[0] == "field") {
        EXPECT_EQ(std::stoull(words[1], nullptr, 16), ours.checksum_field);
      } else if (words[0] == "checksum") {
        EXPECT_EQ(std::stoul(words[1], nullptr, 16), ours.stored_checksum);
        // pefile leaves out the aligned dword that holds the field's offset, which is the field
        // only where the field is aligned.
        // pefile sums the file as it writes it back, which is longer where the headers run past
        // the end.
        if (ours.checksum_field % 4 == 0 && std::stoull(words[3]) == ours.digests.bytes_read) {
          ASSERT_TRUE(ours.digests.checksum.has_value());
          EXPECT_EQ(std::stoul(words[2], nullptr, 16), *ours.digests.checksum);
          ++checksums;
        }
      } else if (words[0] == "section" && section < ours.digests.range_entropy.size()) {
        const std::size_t index = section++;
        EXPECT_EQ(std::stoull(words[1], nullptr, 16), ours.sections[index].offset) << index;
        EXPECT_EQ(std::stoull(words[2], nullptr, 16), ours.sections[index].length) << index;
        // pefile rounds a section's offset down to 512 bytes where FileAlignment is at least
        // that; the section's raw data begins where the table says.
        if (words[3] != "1") {
          ++rounded;
          continue;
        }
        EXPECT_NEAR(std::stod(words[4]), ours.digests.range_entropy[index].entropy, 1e-12)
            << "section " << index;
        ++sections;
      }
    }
  }
  std::cout << "compared " << checksums << " checksums and " << sections << " section entropies; "
            << rounded << " sections pefile reads from a rounded offset" << std::endl;
  EXPECT_GT(checksums, 0u);
  EXPECT_GT(sections, 0u);
}

// The SHA digests against sha1sum and sha256sum, and MD5 against md5sum, file by file.
TEST(PefileDigestsTest, ShaDigestsEqualTheCoreutils) {
  TempDir dir;
  std::vector<std::string> paths = AllPaths(dir);
  std::vector<std::uint8_t> large(3 * ReadAhead::kPieceSize + 12345);
  for (std::size_t i = 0; i < large.size(); ++i)
    large[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  paths.push_back(dir.Write("large.bin", large));
  for (const char* tool : {"/usr/bin/md5sum", "/usr/bin/sha1sum", "/usr/bin/sha256sum"}) {
    std::vector<std::string> arguments = {"--"};
    arguments.insert(arguments.end(), paths.begin(), paths.end());
    const ProgramRun run = RunProgram(tool, arguments, ".");
    ASSERT_EQ(run.exit_status, 0) << tool << run.standard_error;
    std::istringstream lines(run.standard_output);
    for (const std::string& path : paths) {
      std::string line;
      ASSERT_TRUE(std::getline(lines, line)) << tool;
      const FileDigests digests = DigestsOf(path).digests;
      const std::string ours = std::string(tool).ends_with("md5sum")    ? DigestHex(digests.md5)
                               : std::string(tool).ends_with("sha1sum") ? DigestHex(digests.sha1)
                                                                        : DigestHex(digests.sha256);
      EXPECT_EQ(Words(line).front(), ours) << tool << " " << path;
    }
  }
}

}  // namespace
}  // namespace tarvil::test
