// ReadDebugDirectory against llvm-readobj --coff-debug-directory on the fixtures, the builder
// images and the malformed corpus: the same entries and the same RSDS records.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

#include "image/debug_directory.h"
#include "tests/image/fact_lines.h"
#include "tests/support/fact_images.h"
#include "tests/support/program_run.h"
#include "tests/support/report_files.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

constexpr char kReadobj[] = "/usr/bin/llvm-readobj";

// One DebugEntry block of llvm-readobj: its "Key: Value" lines, the PDBInfo ones included.
using ReadobjEntry = std::map<std::string, std::string>;

std::string Trim(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(' ');
  return begin == std::string::npos ? "" : text.substr(begin);
}

std::vector<ReadobjEntry> ParseReadobj(const std::string& output) {
  std::vector<ReadobjEntry> entries;
  std::istringstream stream(output);
  for (std::string raw; std::getline(stream, raw);) {
    const std::string line = Trim(raw);
    if (line == "DebugEntry {") {
      entries.emplace_back();
    } else if (!entries.empty()) {
      const std::size_t colon = line.find(": ");
      if (colon != std::string::npos)
        entries.back()[line.substr(0, colon)] = line.substr(colon + 2);
    }
  }
  return entries;
}

// A number as llvm-readobj prints it: "0x1F", "96", or text with the value in "(0x..)".
std::uint64_t ReadobjNumber(const std::string& value) {
  const std::size_t paren = value.rfind("(0x");
  return std::strtoull((paren != std::string::npos ? value.substr(paren + 1) : value).c_str(),
                       nullptr, 0);
}

// The entries as the reader gives them, in llvm-readobj's terms.
class ReadobjTerms final : public DebugVisitor {
 public:
  std::vector<ReadobjEntry> entries;
  void OnDebugDirectory(const DebugDirectoryFacts&) override {}
  bool OnDebugEntry(const DebugEntry& entry) override {
    const platform::IMAGE_DEBUG_DIRECTORY& record = entry.record;
    ReadobjEntry terms = {
        {"Characteristics", Hex(record.Characteristics)},
        {"TimeDateStamp", Hex(record.TimeDateStamp)},
        {"MajorVersion", Hex(record.MajorVersion)},
        {"MinorVersion", Hex(record.MinorVersion)},
        {"Type", Hex(record.Type)},
        {"SizeOfData", Hex(record.SizeOfData)},
        {"AddressOfRawData", Hex(record.AddressOfRawData)},
        {"PointerToRawData", Hex(record.PointerToRawData)},
    };
    if (entry.codeview) {
      terms["PDBSignature"] = Hex(entry.codeview->signature);
      if (entry.codeview->format == CodeViewFormat::kRsds) {
        std::string guid = "(";
        platform::BYTE bytes[16];
        std::memcpy(bytes, &entry.codeview->guid, 16);
        for (const platform::BYTE byte : bytes) {
          static constexpr char kDigits[] = "0123456789ABCDEF";
          if (guid.size() > 1) guid += ' ';
          guid += kDigits[byte >> 4];
          guid += kDigits[byte & 0xF];
        }
        terms["PDBGUID"] = guid + ")";
        terms["PDBAge"] = std::to_string(entry.codeview->age);
        std::string path;
        for (std::uint64_t i = 0; i < entry.codeview->pdb_path.Size(); ++i) {
          path.push_back(static_cast<char>(entry.codeview->pdb_path.U8(i)));
        }
        terms["PDBFileName"] = path;
        if (entry.codeview->pdb_path_end == PdbPathEnd::kReadLimit) terms["PDBFileNameCut"] = "";
      }
    }
    entries.push_back(terms);
    return true;
  }
  void OnProblem(const DebugProblem&) override {}
  void OnDebugDirectoryEnd(const DebugDirectoryEnd&) override {}
};

// The readobj entry in our terms: the fields compared, numbers in plain hexadecimal (the raw
// data's dump lines left out).
ReadobjEntry Normalized(const ReadobjEntry& entry) {
  ReadobjEntry normalized;
  for (const char* key :
       {"Characteristics", "TimeDateStamp", "MajorVersion", "MinorVersion", "Type", "SizeOfData",
        "AddressOfRawData", "PointerToRawData", "PDBSignature"}) {
    const auto found = entry.find(key);
    if (found != entry.end()) normalized[key] = Hex(ReadobjNumber(found->second));
  }
  for (const char* key : {"PDBGUID", "PDBAge", "PDBFileName"}) {
    const auto found = entry.find(key);
    if (found != entry.end()) normalized[key] = found->second;
  }
  return normalized;
}

// Compares one file; counts the entries compared.
void CompareWithReadobj(const std::string& path, std::size_t& compared) {
  SCOPED_TRACE(path);
  const ProgramRun run = RunProgram(kReadobj, {"--coff-debug-directory", path}, ".");
  // llvm-readobj stops at what it takes for invalid data (a size that is no multiple of 28, a
  // record past the end of the file), where the reader reports a problem and goes on.
  if (run.exit_status != 0) return;
  const std::vector<ReadobjEntry> theirs = ParseReadobj(run.standard_output);
  const Bytes bytes = ReadFileBytes(path);
  const platform::ByteView file = View(bytes);
  const std::optional<platform::ImageFrame> frame = platform::FindImageFrame(file);
  if (!frame) return;
  ReadobjTerms ours;
  ReadDebugDirectory(file, *frame, ours);
  ASSERT_EQ(ours.entries.size(), theirs.size());
  for (std::size_t i = 0; i < theirs.size(); ++i) {
    ReadobjEntry mine = ours.entries[i];
    ReadobjEntry readobj = Normalized(theirs[i]);
    if (mine.erase("PDBFileNameCut") != 0) {
      // The reader looks no further than its limit for the end of a path.
      readobj["PDBFileName"] = readobj["PDBFileName"].substr(0, kPdbPathReadLimit);
    }
    // llvm-readobj shows only the signature of a CodeView record that is not RSDS.
    if (readobj.count("PDBGUID") == 0) {
      for (const char* key : {"PDBGUID", "PDBAge", "PDBFileName"}) mine.erase(key);
    }
    EXPECT_EQ(mine, readobj) << "entry " << i;
    ++compared;
  }
}

TEST(ReadobjDebugTest, EntriesAndRsdsRecordsAsLlvmReadobjShowsThem) {
  if (!std::filesystem::exists(kReadobj)) GTEST_SKIP() << "llvm-readobj is not installed";
  const TempDir dir;
  std::vector<std::string> paths;
  for (const FactImage& image : FactImages()) paths.push_back(dir.Write(image.name, image.bytes));
  for (const char* fixture : {"hello64.exe", "hello32.exe", "lib64.dll", "lib32.dll"}) {
    paths.push_back(FixturePath(fixture));
  }
  for (const std::string& path : MalformedCorpusFiles()) paths.push_back(path);
  std::size_t compared = 0;
  for (const std::string& path : paths) CompareWithReadobj(path, compared);
  // The builder images and the fixtures alone hold 12 entries that llvm-readobj reads.
  EXPECT_GE(compared, 12u);
  std::cout << compared << " debug entries compared\n";
}

}  // namespace
}  // namespace tarvil::test
