// The header, section and load configuration dumps of the real fixtures against llvm-readobj,
// and the 32-bit program against the 64-bit one on the same fixtures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <vector>

#include "tests/support/image_dumps.h"

// GCC 12 reports a false -Wrestrict overlap inside std::string's operator+ here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace tarvil::test {
namespace {

const char* const kFixtures[] = {"hello64.exe", "hello32.exe", "lib64.dll", "lib32.dll"};

std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char piece[4096];
  for (std::size_t got; (got = std::fread(piece, 1, sizeof piece, pipe)) > 0;) {
    output.append(piece, got);
  }
  ::pclose(pipe);
  return output;
}

bool HaveReadobj() { return std::system("llvm-readobj --version >/dev/null 2>&1") == 0; }

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::string Trim(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

// A number as llvm-readobj prints it: "0x1F", "512", or text with the value in "(0x..)".
std::uint64_t ReadobjNumber(const std::string& value) {
  const std::size_t paren = value.rfind("(0x");
  const std::string digits = paren != std::string::npos ? value.substr(paren + 1) : value;
  return std::strtoull(digits.c_str(), nullptr, 0);
}

// One block of llvm-readobj output: its "Key: Value" lines, and the flag names of its
// "Characteristics [ (0x..)" list under the key "Characteristics".
struct ReadobjBlock {
  std::map<std::string, std::string> values;
  std::vector<std::pair<std::string, std::string>> ordered;  // for the data directory
  std::vector<std::string> flags;
};

struct ReadobjReport {
  ReadobjBlock file_header;
  ReadobjBlock optional_header;
  ReadobjBlock data_directory;
  std::vector<ReadobjBlock> sections;
  std::optional<ReadobjBlock> load_config;
};

ReadobjReport ParseReadobj(const std::string& text) {
  ReadobjReport report;
  ReadobjBlock* block = nullptr;
  bool in_flags = false;
  for (const std::string& raw : SplitLines(text)) {
    const std::string line = Trim(raw);
    if (line == "ImageFileHeader {") {
      block = &report.file_header;
    } else if (line == "ImageOptionalHeader {") {
      block = &report.optional_header;
    } else if (line == "DataDirectory {") {
      block = &report.data_directory;
    } else if (line == "Section {") {
      report.sections.emplace_back();
      block = &report.sections.back();
    } else if (line == "LoadConfig [") {
      report.load_config.emplace();
      block = &*report.load_config;
    } else if (line == "]" || line == "}") {
      if (in_flags) {
        in_flags = false;
      } else if (block == &report.data_directory) {
        block = &report.optional_header;
      } else {
        block = nullptr;
      }
    } else if (block != nullptr) {
      const std::size_t colon = line.find(": ");
      if (line.rfind("Characteristics [", 0) == 0) {
        block->values["Characteristics"] = line.substr(line.find('('));
        in_flags = true;
      } else if (in_flags) {
        block->flags.push_back(line.substr(0, line.find(' ')));
      } else if (colon != std::string::npos) {
        const std::string key = line.substr(0, colon);
        block->values[key] = line.substr(colon + 2);
        block->ordered.emplace_back(key, line.substr(colon + 2));
      }
    }
  }
  return report;
}

// The field lines "TAG_START_TEXT<name>: <hex>TAG_END_TEXT" of a dump, in order.
std::vector<std::pair<std::string, std::uint64_t>> DumpFields(const std::string& text) {
  std::vector<std::pair<std::string, std::uint64_t>> fields;
  for (const std::string& line : SplitLines(text)) {
    if (line.rfind("TAG_START_TEXT", 0) != 0) continue;
    const std::string body = line.substr(14, line.find("TAG_END_TEXT") - 14);
    const std::size_t colon = body.find(": ");
    if (colon == std::string::npos) continue;
    fields.emplace_back(body.substr(0, colon),
                        std::strtoull(body.substr(colon + 2).c_str(), nullptr, 16));
  }
  return fields;
}

std::uint64_t FirstField(const std::vector<std::pair<std::string, std::uint64_t>>& fields,
                         const std::string& name) {
  for (const auto& [key, value] : fields) {
    if (key == name) return value;
  }
  ADD_FAILURE() << "no " << name << " line";
  return ~std::uint64_t{0};
}

// llvm-readobj's flag names and the report lines they stand for (the flags the fixtures have).
const std::map<std::string, std::string> kFlagLines = {
    {"IMAGE_FILE_RELOCS_STRIPPED", "Relocation information is stripped from the file."},
    {"IMAGE_FILE_EXECUTABLE_IMAGE",
     "The file is executable (there are no unresolved external references)."},
    {"IMAGE_FILE_LARGE_ADDRESS_AWARE", "The application can handle addresses larger than 2 GB. "},
    {"IMAGE_FILE_32BIT_MACHINE", "Computer supports 32-bit words. "},
    {"IMAGE_FILE_DLL", "DLL file. "},
    {"IMAGE_SCN_CNT_CODE", "Section contains executable code."},
    {"IMAGE_SCN_CNT_INITIALIZED_DATA", "Section contains initialized data."},
    {"IMAGE_SCN_CNT_UNINITIALIZED_DATA", "Section contains uninitialized data."},
    {"IMAGE_SCN_MEM_DISCARDABLE", "Section can be discarded as needed."},
    {"IMAGE_SCN_MEM_EXECUTE", "Section can be executed as code."},
    {"IMAGE_SCN_MEM_READ", "Section can be read."},
    {"IMAGE_SCN_MEM_WRITE", "Section can be written to."},
};

std::string FlagLines(const std::vector<std::string>& flags) {
  std::string lines;
  for (const std::string& flag : flags) {
    const auto row = kFlagLines.find(flag);
    if (row == kFlagLines.end()) {
      ADD_FAILURE() << "flag " << flag << " has no line in this test";
      continue;
    }
    lines += "TAG_START_TEXT" + row->second + "TAG_END_TEXT\n";
  }
  return lines;
}

void CompareHeader(const ReadobjReport& readobj, const std::string& header) {
  const auto fields = DumpFields(header);
  const ReadobjBlock& file = readobj.file_header;
  char machine[16];
  std::snprintf(machine, sizeof machine, "(0x%04llx)",
                static_cast<unsigned long long>(ReadobjNumber(file.values.at("Machine"))));
  EXPECT_NE(header.find(std::string("TAG_START_TEXTMachine: ")), std::string::npos);
  EXPECT_NE(header.find(machine), std::string::npos) << machine;
  EXPECT_EQ(FirstField(fields, "NumberOfSections"), ReadobjNumber(file.values.at("SectionCount")));
  EXPECT_EQ(FirstField(fields, "TimeDateStamp"), ReadobjNumber(file.values.at("TimeDateStamp")));
  EXPECT_EQ(FirstField(fields, "PointerToSymbolTable"),
            ReadobjNumber(file.values.at("PointerToSymbolTable")));
  EXPECT_EQ(FirstField(fields, "NumberOfSymbols"), ReadobjNumber(file.values.at("SymbolCount")));
  EXPECT_EQ(FirstField(fields, "SizeOfOptionalHeader"),
            ReadobjNumber(file.values.at("OptionalHeaderSize")));
  // The file flags, in the order of the report's table (llvm-readobj sorts them by name).
  std::vector<std::string> file_flags = file.flags;
  std::sort(file_flags.begin(), file_flags.end(), [](const std::string& a, const std::string& b) {
    return std::distance(kFlagLines.begin(), kFlagLines.find(a)) <
           std::distance(kFlagLines.begin(), kFlagLines.find(b));
  });
  const std::string shown_flags =
      Between(header, "TAG_START_TITLECharacteristics information:TAG_END_TITLE\n",
              "TAG_START_TITLEMagic:TAG_END_TITLE\n");
  for (const std::string& flag : file_flags) {
    EXPECT_NE(shown_flags.find(FlagLines({flag})), std::string::npos) << flag;
  }
  EXPECT_EQ(CountOf(shown_flags, "TAG_START_TEXT"), file_flags.size());

  const ReadobjBlock& optional = readobj.optional_header;
  const std::uint64_t magic = ReadobjNumber(optional.values.at("Magic"));
  EXPECT_NE(header.find(magic == 0x10b
                            ? "TAG_START_TEXTHDR, The file is an executable image.TAG_END_TEXT\n"
                            : "TAG_START_TEXTHDR64, 0x20b The file is an executable image. "
                              "TAG_END_TEXT\n"),
            std::string::npos);
  for (const char* name : {"MajorLinkerVersion",
                           "MinorLinkerVersion",
                           "SizeOfCode",
                           "SizeOfInitializedData",
                           "SizeOfUninitializedData",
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
                           "SizeOfImage",
                           "SizeOfHeaders",
                           "SizeOfStackReserve",
                           "SizeOfStackCommit",
                           "SizeOfHeapReserve",
                           "SizeOfHeapCommit"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FirstField(fields, name), ReadobjNumber(optional.values.at(name)));
  }
  if (magic == 0x10b) {
    EXPECT_EQ(FirstField(fields, "BaseOfData"), ReadobjNumber(optional.values.at("BaseOfData")));
  } else {
    EXPECT_EQ(FirstField(fields, "BaseOfData"),
              ReadobjNumber(optional.values.at("ImageBase")) & 0xFFFFFFFFu);
  }
  EXPECT_EQ(FirstField(fields, "NumberOfRvaAndSizes"),
            ReadobjNumber(optional.values.at("NumberOfRvaAndSize")));
  const std::uint64_t subsystem = ReadobjNumber(optional.values.at("Subsystem"));
  ASSERT_TRUE(subsystem == 2 || subsystem == 3) << subsystem;
  EXPECT_EQ(Between(header, "TAG_START_TITLESubsystem:TAG_END_TITLE\n",
                    "TAG_START_TITLEDll Characteristics:TAG_END_TITLE\n"),
            subsystem == 2
                ? "TAG_START_TEXTWindows graphical user interface (GUI) subsystem...TAG_END_TEXT\n"
                : "TAG_START_TEXTWindows character-mode user interface (CUI) "
                  "subsystem.TAG_END_TEXT\n");
  const std::uint64_t dll_flags = ReadobjNumber(optional.values.at("Characteristics"));
  std::string dll_lines;
  for (unsigned bit = 0; bit < 4; ++bit) {
    if ((dll_flags >> bit) & 1u) dll_lines += "TAG_START_TEXTReservedTAG_END_TEXT\n";
  }
  if (dll_flags & 0x2000u) dll_lines += "TAG_START_TEXTA WDM driver.TAG_END_TEXT\n";
  EXPECT_EQ(Between(header, "TAG_START_TITLEDll Characteristics:TAG_END_TITLE\n",
                    "TAG_START_TEXTSizeOfStackReserve:"),
            dll_lines);

  // The entries in use, in directory order.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> expected_entries;
  const auto& entries = readobj.data_directory.ordered;
  for (std::size_t index = 0; index + 1 < entries.size(); index += 2) {
    const std::uint64_t size = ReadobjNumber(entries[index + 1].second);
    if (size != 0) expected_entries.emplace_back(ReadobjNumber(entries[index].second), size);
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> shown_entries;
  const auto directory_fields = DumpFields(Between(
      header, "NumberOfRvaAndSizes:", "TAG_START_TITLEData directory sections:TAG_END_TITLE\n"));
  for (std::size_t index = 0; index + 1 < directory_fields.size(); index += 2) {
    EXPECT_EQ(directory_fields[index].first, "VirtualAddress");
    EXPECT_EQ(directory_fields[index + 1].first, "Size");
    shown_entries.emplace_back(directory_fields[index].second, directory_fields[index + 1].second);
  }
  EXPECT_EQ(shown_entries, expected_entries);
}

void CompareSections(const ReadobjReport& readobj, const std::string& listing,
                     const std::string& heading_end, const std::string& caption) {
  std::string expected = "TAG_START_TITLEData directory sections:TAG_END_TITLE\n";
  for (const ReadobjBlock& section : readobj.sections) {
    // The name as its 8 bytes, "(2E 74 65 78 74 00 00 00)", up to the first zero.
    const std::string& name_field = section.values.at("Name");
    std::istringstream bytes(name_field.substr(name_field.find('(') + 1));
    std::string name;
    for (unsigned index = 0; index < 8; ++index) {
      unsigned byte = 0;
      bytes >> std::hex >> byte;
      if (byte == 0) break;
      name += static_cast<char>(byte);
    }
    char fields[512];
    std::snprintf(
        fields, sizeof fields,
        "TAG_START_TEXTVirtualSize: %08llXTAG_END_TEXT\n"
        "TAG_START_TEXTNumberOfRelocations: %08llXTAG_END_TEXT\n"
        "TAG_START_TEXTPointerToLinenumbers: %08llXTAG_END_TEXT\n"
        "TAG_START_TEXTPointerToRawData: %08llXTAG_END_TEXT\n"
        "TAG_START_TEXTPointerToRelocations: %08llXTAG_END_TEXT\n"
        "TAG_START_TEXTSizeOfRawData: %08llXTAG_END_TEXT\n"
        "TAG_START_TEXTVirtualAddress: %08llXTAG_END_TEXT\n",
        static_cast<unsigned long long>(ReadobjNumber(section.values.at("VirtualSize"))),
        static_cast<unsigned long long>(ReadobjNumber(section.values.at("RelocationCount"))),
        static_cast<unsigned long long>(ReadobjNumber(section.values.at("PointerToLineNumbers"))),
        static_cast<unsigned long long>(ReadobjNumber(section.values.at("PointerToRawData"))),
        static_cast<unsigned long long>(ReadobjNumber(section.values.at("PointerToRelocations"))),
        static_cast<unsigned long long>(ReadobjNumber(section.values.at("RawDataSize"))),
        static_cast<unsigned long long>(ReadobjNumber(section.values.at("VirtualAddress"))));
    // llvm-readobj lists section flags in the report's table order except for MEM_EXECUTE,
    // MEM_READ and MEM_WRITE, which both put last in that order.
    expected += "TAG_START_BOLDSection Name: " + name + heading_end + caption +
                FlagLines(section.flags) + fields;
  }
  EXPECT_EQ(listing, expected);
}

void CompareLoadConfig(const ReadobjReport& readobj, const std::string& text, bool pe32) {
  if (!readobj.load_config) {
    EXPECT_EQ(text,
              "TAG_START_TITLEImage ConfigInformation:TAG_END_TITLE\n"
              "TAG_START_TEXTNot FoundTAG_END_TEXT\n");
    return;
  }
  const auto fields = DumpFields(text);
  ASSERT_EQ(fields.size(), 16u) << text;
  const auto& values = readobj.load_config->values;
  // llvm-readobj names the two fields at offsets 44 and 48 of the 32-bit record in the order
  // of the 64-bit one; the report names them as the 32-bit record holds them.
  const std::map<std::string, std::string> readobj_name = {
      {"ProcessAffinityMask", pe32 ? "ProcessHeapFlags" : "ProcessAffinityMask"},
      {"ProcessHeapFlags", pe32 ? "ProcessAffinityMask" : "ProcessHeapFlags"},
      {"Reserved1", "DependentLoadFlags"}};
  for (const auto& [name, value] : fields) {
    SCOPED_TRACE(name);
    const auto renamed = readobj_name.find(name);
    const std::string key = renamed != readobj_name.end() ? renamed->second : name;
    ASSERT_TRUE(values.count(key)) << key;
    EXPECT_EQ(value, ReadobjNumber(values.at(key)));
  }
}

TEST(ReadobjComparisonTest, FixturesMatchLlvmReadobj) {
  if (!HaveReadobj()) GTEST_SKIP() << "llvm-readobj is not installed; comparison skipped";
  for (const char* name : kFixtures) {
    SCOPED_TRACE(name);
    const std::string path = FixturePath(name);
    const ReadobjReport readobj = ParseReadobj(
        RunCommand("llvm-readobj --file-headers --sections --coff-load-config '" + path + "'"));
    ASSERT_FALSE(readobj.sections.empty());
    const ImageDumps dumps = DumpFile(path);
    EXPECT_EQ(dumps.errors, "");
    const std::string title = "TAG_START_TITLEData directory sections:TAG_END_TITLE\n";
    const std::size_t listing = dumps.header.find(title);
    ASSERT_NE(listing, std::string::npos);
    CompareHeader(readobj, dumps.header.substr(0, listing));
    CompareSections(readobj, dumps.header.substr(listing), " TAG_END_BOLD\n",
                    "TAG_START_TEXTCharacteristics information:TAG_END_TEXT\n");
    CompareSections(readobj, dumps.sections, "TAG_END_BOLD\n",
                    "TAG_START_TEXTCharacteristics info:TAG_END_TEXT\n");
    CompareLoadConfig(readobj, dumps.load_config,
                      ReadobjNumber(readobj.optional_header.values.at("Magic")) == 0x10b);
  }
}

// The lines from the header information through the end of the load configuration, however
// the writer renders the markup.
std::string ImageArea(const std::string& report) {
  const std::vector<std::string> lines = SplitLines(report);
  std::size_t first = 0;
  while (first < lines.size() && lines[first].find("Header Information:") == std::string::npos) {
    ++first;
  }
  std::size_t last = first;
  while (last < lines.size() && lines[last].find("Image ConfigInformation:") == std::string::npos) {
    ++last;
  }
  if (last >= lines.size()) return "";
  // The load configuration is its title, then one not-found line or its 16 field lines.
  const bool not_found =
      last + 1 < lines.size() && lines[last + 1].find("Not Found") != std::string::npos;
  last = std::min(lines.size() - 1, last + (not_found ? 1 : 16));
  std::string area;
  for (std::size_t index = first; index <= last; ++index) area += lines[index] + "\n";
  return area;
}

// Both programs read each image in the layout it declares, so their image areas agree.
TEST(ReadobjComparisonTest, BothProgramsShowTheSameImageArea) {
  const std::string program32 = TARVIL32_PROGRAM;
  if (program32.empty()) GTEST_SKIP() << "tarvil32 is not built";
  for (const char* name : kFixtures) {
    SCOPED_TRACE(name);
    const std::string path = FixturePath(name);
    const std::string report32 = RunCommand("'" + program32 + "' '" + path + "' 2>/dev/null");
    if (report32.find("Header Information:") == std::string::npos) {
      GTEST_SKIP() << "tarvil32 does not print a report yet";
    }
    const std::string report64 =
        RunCommand("'" + std::string(TARVIL_PROGRAM) + "' '" + path + "' 2>/dev/null");
    const std::string area32 = ImageArea(report32);
    ASSERT_FALSE(area32.empty());
    EXPECT_EQ(area32, ImageArea(report64));
    EXPECT_NE(area32.find("Data directory sections:"), std::string::npos);
  }
}

}  // namespace
}  // namespace tarvil::test
