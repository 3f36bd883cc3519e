// The scan's objects as a consumer reads them, against the schema, the report and pefile.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/scan/posix/scan_check_support.h"
#include "tests/scan/scan_images.h"
#include "tests/scan/scan_test_support.h"
#include "tests/support/report_files.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

struct Input {
  std::string name;
  std::string path;
  bool hostile = false;
};

// Every fixture, every file of the malformed corpus, every builder image of the tests (the
// hostile set included), and paths that cannot be read as files.
class ScanInputs {
 public:
  ScanInputs() {
    for (const char* fixture : {"hello32.exe", "hello64.exe", "lib32.dll", "lib64.dll"}) {
      inputs_.push_back({fixture, FixturePath(fixture)});
    }
    for (const std::string& file : MalformedCorpusFiles()) {
      inputs_.push_back({file.substr(file.rfind('/') + 1), file});
    }
    int number = 0;
    for (std::vector<NamedImage> images : {OrdinaryImages(), HostileSet()}) {
      for (const NamedImage& image : images) {
        inputs_.push_back({image.name,
                           dir_.Write("image" + std::to_string(number++) + ".exe", image.bytes),
                           image.hostile});
      }
    }
    inputs_.push_back({"a name that is not UTF-8",
                       dir_.Write("odd\x1b\xff.exe", PeImageBuilder::Pe32().Build())});
    inputs_.push_back({"a missing file", dir_.File("missing.exe")});
    inputs_.push_back({"a directory", dir_.Path()});
    const std::string fifo = dir_.File("fifo.exe");
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    inputs_.push_back({"a FIFO", fifo});
  }
  [[nodiscard]] const std::vector<Input>& All() const { return inputs_; }

 private:
  TempDir dir_;
  std::vector<Input> inputs_;
};

// Areas far smaller than the program's, so that the hostile images give objects the schema
// check can read in seconds; they are still cut, and say so.
constexpr ScanLimits kCheckLimits{std::uint64_t{1} << 20};

TEST(ScanOutputTest, EveryInputGivesOneValidObject) {
  const ScanInputs inputs;
  ScanOutputFile output;
  for (const Input& input : inputs.All()) {
    SCOPED_TRACE(input.name);
    // The hostile ones once more under a cap that every area reaches.
    for (const ScanLimits limits : {kCheckLimits, ScanLimits{8192}}) {
      if (limits.area_cap != kCheckLimits.area_cap && !input.hostile) continue;
      const ScannedObject scanned = ScanFile(input.path, limits);
      ASSERT_TRUE(scanned.outcome.written);
      ASSERT_EQ(scanned.text.find('\n'), std::string::npos);
      (void)ParseObject(scanned.text);
      output.Add(scanned.text);
    }
  }
  // A shown path whose file-name byte is not UTF-8, as a walk names it.
  ScanRequest request;
  request.path = WidePath(FixturePath("hello64.exe"));
  request.shown_path = std::u16string(u"dir/") + char16_t{0xDCFF} + u"a.exe";
  StringByteSink sink;
  ASSERT_TRUE(WriteFileObject(request, sink).written);
  output.Add(sink.text);
  EXPECT_EQ(output.Problems(), "");
}

// The corpus at the program's own caps: its largest objects run to tens of megabytes.
TEST(ScanOutputTest, EveryCorpusFileGivesOneObjectAtTheProgramsCaps) {
  const std::vector<std::string> files = MalformedCorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no malformed corpus beside the repository";
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const ScannedObject scanned = ScanFile(file);
    ASSERT_EQ(scanned.text.find('\n'), std::string::npos);
    const rapidjson::Document document = ParseObject(scanned.text);
    EXPECT_TRUE(document.HasMember("messages"));
  }
}

TEST(ScanOutputTest, TheMessagesAreTheReportsErrorLines) {
  const ScanInputs inputs;
  for (const Input& input : inputs.All()) {
    SCOPED_TRACE(input.name);
    const rapidjson::Document object = ParseObject(ScanFile(input.path, kCheckLimits).text);
    EXPECT_EQ(MessagesOf(object), ReportMessages(input.path));
  }
}

// The one message the scan leaves out is real: the report of a hostile image shows it.
TEST(ScanOutputTest, OnlyTheReportsOwnCapMessageIsLeftOut) {
  const TempDir dir;
  const std::vector<NamedImage> hostile = HostileSet();
  const std::string path = dir.Write("cut.exe", hostile.back().bytes);
  const std::vector<std::string> report = ReportMessages(path, true);
  EXPECT_NE(std::find(report.begin(), report.end(), kReportCutMessage), report.end());
  const rapidjson::Document object = ParseObject(ScanFile(path, kCheckLimits).text);
  EXPECT_TRUE(object["pe"]["imports"]["truncated"].GetBool());
  EXPECT_EQ(MessagesOf(object), ReportMessages(path));
}

// The report's lines as plain text, blanks trimmed.
std::vector<std::string> ReportLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream text(RunReport(path, true).standard_output);
  for (std::string line; std::getline(text, line);) {
    const std::size_t first = line.find_first_not_of(' ');
    const std::size_t last = line.find_last_not_of(' ');
    lines.push_back(first == std::string::npos ? "" : line.substr(first, last - first + 1));
  }
  return lines;
}

std::string Hex(std::uint64_t value) {
  std::ostringstream out;
  out << std::uppercase << std::hex << value;
  std::string digits = out.str();
  return std::string(digits.size() < 8 ? 8 - digits.size() : 0, '0') + digits;
}

std::string Text(const rapidjson::Value& value) {
  return std::string(value.GetString(), value.GetStringLength());
}

// The report's facts in the order it shows them, from the object: the same numbers and names.
std::vector<std::string> ReportFactsOf(const rapidjson::Value& object) {
  std::vector<std::string> facts;
  facts.push_back("MD5 Hash: " + Text(object["md5"]));
  facts.push_back("File Size: " + std::to_string(object["size"].GetUint64()) + " bytes");
  const rapidjson::Value& pe = object["pe"];
  if (pe["version"].IsObject()) {
    facts.push_back("File Version: " + Text(pe["version"]["fixed_file_info"]["file_version"]));
    facts.push_back("Product Version: " +
                    Text(pe["version"]["fixed_file_info"]["product_version"]));
  }
  facts.push_back("Signature: " + Hex(pe["Signature"].GetUint64()));
  facts.push_back(
      "Size Of Image: " + std::to_string(pe["loaded_image"]["SizeOfImage"].GetUint64()) + " bytes");
  for (const char* field : {"NumberOfSections", "TimeDateStamp", "PointerToSymbolTable",
                            "NumberOfSymbols", "SizeOfOptionalHeader"}) {
    facts.push_back(std::string(field) + ": " + Hex(pe["file_header"][field].GetUint64()));
  }
  const rapidjson::Value& optional = pe["optional_header"];
  for (const char* field : {"MajorLinkerVersion",
                            "MinorLinkerVersion",
                            "SizeOfCode",
                            "SizeOfInitializedData",
                            "SizeOfUninitializedData",
                            "BaseOfData",
                            "AddressOfEntryPoint",
                            "BaseOfCode",
                            "ImageBase",
                            "SectionAlignment",
                            "FileAlignment",
                            "MajorOperatingSystemVersion",
                            "MinorOperatingSystemVersion",
                            "MajorImageVersion",
                            "MinorImageVersion",
                            "MajorSubsystemVersion",
                            "MinorSubsystemVersion",
                            "Win32VersionValue",
                            "SizeOfImage",
                            "SizeOfHeaders",
                            "CheckSum",
                            "SizeOfStackReserve",
                            "SizeOfStackCommit",
                            "SizeOfHeapReserve",
                            "SizeOfHeapCommit",
                            "LoaderFlags",
                            "NumberOfRvaAndSizes"}) {
    // The report shows the low half of ImageBase as BaseOfData for PE32+, which has none.
    const std::uint64_t value = optional.HasMember(field)
                                    ? optional[field].GetUint64()
                                    : optional["ImageBase"].GetUint64() & 0xFFFFFFFFu;
    facts.push_back(std::string(field) + ": " + Hex(value));
  }
  for (const rapidjson::Value& entry : optional["DataDirectory"].GetArray()) {
    if (entry["Size"].GetUint64() == 0) continue;
    facts.push_back("VirtualAddress: " + Hex(entry["VirtualAddress"].GetUint64()));
    facts.push_back("Size: " + Hex(entry["Size"].GetUint64()));
  }
  for (const rapidjson::Value& section : pe["sections"]["entries"].GetArray()) {
    facts.push_back("Section Name: " + Text(section["name"]));
    for (const char* field :
         {"VirtualSize", "NumberOfRelocations", "PointerToLinenumbers", "PointerToRawData",
          "PointerToRelocations", "SizeOfRawData", "VirtualAddress"}) {
      facts.push_back(std::string(field) + ": " + Hex(section[field].GetUint64()));
    }
  }
  if (pe["load_config"].IsObject()) {
    for (const char* field :
         {"TimeDateStamp", "MajorVersion", "MinorVersion", "GlobalFlagsClear", "GlobalFlagsSet",
          "CriticalSectionDefaultTimeout", "DeCommitFreeBlockThreshold",
          "DeCommitTotalFreeThreshold", "LockPrefixTable", "MaximumAllocationSize",
          "VirtualMemoryThreshold", "ProcessAffinityMask", "ProcessHeapFlags", "CSDVersion",
          "Reserved1", "EditList"}) {
      facts.push_back(std::string(field) + ": " + Hex(pe["load_config"][field].GetUint64()));
    }
  }
  if (pe["imports"].IsObject()) {
    for (const rapidjson::Value& dll : pe["imports"]["dlls"].GetArray()) {
      facts.push_back("Imported DLL [" + std::to_string(dll["index"].GetUint64()) +
                      "]: " + Text(dll["name"]));
      for (const rapidjson::Value& function : dll["functions"].GetArray()) {
        if (function.HasMember("ordinal")) continue;
        facts.push_back("func: " + Text(function["name"]) +
                        " (Address: " + Hex(function["address"].GetUint64()) + ")");
      }
      facts.push_back(std::to_string(dll["function_count"].GetUint64()) + " functions imported (" +
                      std::to_string(dll["ordinal_count"].GetUint64()) + " ordinal)");
    }
    facts.push_back(std::to_string(pe["imports"]["dll_count"].GetUint64()) + " DLL s Imported.");
  }
  const auto key = [](const char* kind, const rapidjson::Value& entry) {
    return std::string(kind) + ": " +
           (entry.HasMember("id") ? std::to_string(entry["id"].GetUint64()) : Text(entry["name"]));
  };
  for (const rapidjson::Value& type : pe["resources"]["types"].GetArray()) {
    facts.push_back(key("Types", type));
    for (const rapidjson::Value& name : type["names"].GetArray()) {
      facts.push_back(key("Name", name));
      for (const rapidjson::Value& language : name["languages"].GetArray()) {
        std::ostringstream handle;
        handle << std::hex << language["data_entry"].GetUint64();
        facts.push_back("Language: " + std::to_string(language["language"].GetUint64()) +
                        "  ResInfo: " + handle.str() +
                        "  Size: " + std::to_string(language["size"].GetUint64()));
      }
    }
  }
  return facts;
}

// Each fact of the object stands in the report, in the same order.
TEST(ScanOutputTest, TheFactsAreTheReports) {
  const TempDir dir;
  std::vector<std::string> paths;
  for (const char* fixture : {"hello32.exe", "hello64.exe", "lib32.dll", "lib64.dll"}) {
    paths.push_back(FixturePath(fixture));
  }
  paths.push_back(dir.Write("full32.exe", FullImage(false)));
  paths.push_back(dir.Write("full64.exe", FullImage(true)));
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const std::vector<std::string> report = ReportLines(path);
    const std::vector<std::string> facts = ReportFactsOf(ParseObject(ScanFile(path).text));
    std::size_t at = 0;
    for (const std::string& fact : facts) {
      const auto found =
          std::find(report.begin() + static_cast<std::ptrdiff_t>(at), report.end(), fact);
      ASSERT_NE(found, report.end()) << "not in the report after line " << at << ": " << fact;
      at = static_cast<std::size_t>(found - report.begin()) + 1;
    }
  }
}

TEST(ScanOutputTest, TheFactsAreThoseThatPefileReads) {
  const TempDir dir;
  ScanOutputFile output;
  for (const char* fixture : {"hello32.exe", "hello64.exe", "lib32.dll", "lib64.dll"}) {
    output.Add(ScanFile(FixturePath(fixture)).text);
  }
  output.Add(ScanFile(dir.Write("full32.exe", FullImage(false))).text);
  output.Add(ScanFile(dir.Write("full64.exe", FullImage(true))).text);
  output.Add(ScanFile(dir.Write("plain.exe", PeImageBuilder::Pe32().Build())).text);
  const ProgramRun run = RunProgram(
      "/usr/bin/python3",
      {std::string(TARVIL_SOURCE_DIR) + "/tests/scan/check_with_pefile.py", output.Path()}, ".");
  EXPECT_EQ(run.exit_status, 0) << run.standard_output << run.standard_error;
}

// With --fuzzy, ssdeep and tlsh of the fixtures, the malformed corpus and random files of sizes
// around TLSH's least length and the pass's pieces, as python3-ssdeep and python3-tlsh give them
// (their null ones included), in objects the schema takes.
TEST(ScanOutputTest, TheFuzzyHashesAreThoseOfPythonsBindings) {
  const TempDir dir;
  std::vector<std::string> paths;
  for (const char* fixture : {"hello32.exe", "hello64.exe", "lib32.dll", "lib64.dll"}) {
    paths.push_back(FixturePath(fixture));
  }
  for (const std::string& file : MalformedCorpusFiles()) paths.push_back(file);
  std::mt19937 random(17);
  int number = 0;
  for (const std::size_t size : {0u, 1u, 255u, 256u, 257u, 4096u, 70000u, 330000u, 3000000u}) {
    // Every byte value, and a few only: the second fills too few of TLSH's buckets when short.
    for (const unsigned values : {256u, 3u}) {
      std::string bytes(size, '\0');
      for (char& byte : bytes) byte = static_cast<char>(random() % values);
      paths.push_back(dir.Write("random" + std::to_string(number++), bytes));
    }
  }
  ScanOutputFile output;
  ScanLimits limits = kCheckLimits;
  limits.fuzzy_hashes = true;
  for (const std::string& path : paths) output.Add(ScanFile(path, limits).text);
  EXPECT_EQ(output.Problems(), "");
  const ProgramRun run = RunProgram(
      "/usr/bin/python3",
      {std::string(TARVIL_SOURCE_DIR) + "/tests/scan/check_fuzzy_hashes.py", output.Path()}, ".");
  EXPECT_EQ(run.exit_status, 0) << run.standard_output << run.standard_error;
  // Without it, neither is there.
  const std::string plain = ScanFile(paths.front()).text;
  EXPECT_EQ(plain.find("ssdeep"), std::string::npos);
  EXPECT_EQ(plain.find("tlsh"), std::string::npos);
}

}  // namespace
}  // namespace tarvil::test
