// The resource tree, sizes and handles of real fixtures against llvm-readobj, and their versions
// against their resource scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "resources/resource_dumper.h"
#include "resources/version_info_dumper.h"
#include "tests/support/report_files.h"
#include "tests/support/resource_builder.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

namespace fs = std::filesystem;

std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char chunk[4096];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
  ::pclose(pipe);
  return output;
}

std::string FindReadobj() {
  for (const char* name :
       {"llvm-readobj", "llvm-readobj-16", "llvm-readobj-15", "llvm-readobj-14"}) {
    const std::string found = RunCommand(std::string("command -v ") + name + " 2>/dev/null");
    if (!found.empty()) return found.substr(0, found.find('\n'));
  }
  return {};
}

// One line per type, name and language: "type X", "name X", "language N at H size S".
std::vector<std::string> TreeFromReadobj(const std::string& readobj, const std::string& path) {
  std::istringstream lines(RunCommand(readobj + " --coff-resources '" + path + "' 2>/dev/null"));
  const std::regex base(R"(^\s*Base Table Address: 0x([0-9A-Fa-f]+))");
  const std::regex level(R"(^\s*(Type|Name|Language): (.*) \[$)");
  const std::regex id(R"(^(?:[A-Z_]+ )?\(ID (\d+)\)$)");
  const std::regex entry(R"(^\s*Entry Offset: 0x([0-9A-Fa-f]+))");
  const std::regex size(R"(^\s*DataSize: (\d+))");
  std::vector<std::string> tree;
  std::uint64_t table = 0;
  std::uint64_t entry_offset = 0;
  std::string language;
  std::string line;
  std::smatch match;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, match, base)) {
      table = std::stoull(match[1], nullptr, 16);
    } else if (std::regex_search(line, match, level)) {
      std::string key = match[2];
      std::smatch number;
      if (std::regex_match(key, number, id)) key = number[1];
      if (match[1] == "Language") {
        language = key;
      } else {
        tree.push_back((match[1] == "Type" ? "type " : "name ") + key);
      }
    } else if (std::regex_search(line, match, entry)) {
      entry_offset = std::stoull(match[1], nullptr, 16);
    } else if (std::regex_search(line, match, size)) {
      std::ostringstream out;
      out << "language " << language << " at " << std::hex << table + entry_offset << std::dec
          << " size " << match[1];
      tree.push_back(out.str());
    }
  }
  return tree;
}

std::vector<std::string> TreeFromListing(std::u16string_view listing) {
  const std::string text = platform::WideCharToMultiByte(platform::CP_ACP, listing);
  const std::regex type(R"(^TAG_START_BOLDTypes: (.*)TAG_END_BOLD$)");
  const std::regex name(R"(^TAG_START_TEXTName: (.*)TAG_END_TEXT$)");
  const std::regex language(
      R"(^TAG_START_TEXTLanguage: (\d+)TAG_END_TEXTTAG_START_TEXTResInfo: ([0-9a-f]+)TAG_END_TEXTTAG_START_TEXTSize: (\d+)TAG_END_TEXT$)");
  std::vector<std::string> tree;
  std::istringstream lines(text);
  std::string line;
  std::smatch match;
  while (std::getline(lines, line)) {
    if (std::regex_match(line, match, type)) {
      tree.push_back("type " + match[1].str());
    } else if (std::regex_match(line, match, name)) {
      tree.push_back("name " + match[1].str());
    } else if (std::regex_match(line, match, language)) {
      tree.push_back("language " + match[1].str() + " at " + match[2].str() + " size " +
                     match[3].str());
    }
  }
  return tree;
}

std::u16string Listing(const std::string& path) {
  resource_dumper.Reset();
  const std::u16string wide = WidePath(path);
  resource_dumper.Open(wide.c_str());
  resource_dumper.GetRCData();
  return std::u16string(resource_dumper.Text());
}

std::vector<std::string> FixtureFiles() { return ImageFilesIn(FixturePath("")); }

Bytes BuilderImage() {
  FixedFileInfo version;
  version.file_version_ms = 0x00010002;
  version.file_version_ls = 0x00030004;
  ResourceBuilder builder;
  builder.Add(ResourceKey::Name(u"MYDATA"), ResourceKey::Name(u"GREETING"), 1033, Bytes(27, 'g'))
      .Add(ResourceKey::Name(u"MYDATA"), ResourceKey::Id(7), 1033, Bytes(30, 's'))
      .Add(ResourceKey::Id(10), ResourceKey::Id(200), 1031, Bytes(8, 'd'))
      .Add(ResourceKey::Id(10), ResourceKey::Id(200), 1033, Bytes(8, 'e'))
      .Add(ResourceKey::Id(10), ResourceKey::Id(200), 1036, Bytes(9, 'f'))
      .Add(ResourceKey::Id(16), ResourceKey::Id(1), 1033, VersionInfoBlock(version));
  return ImageWithResources(builder.Build(kResourceSectionRva).bytes).Build();
}

TEST(FixtureResourcesTest, TreeAndSizesMatchLlvmReadobj) {
  const std::string readobj = FindReadobj();
  if (readobj.empty()) GTEST_SKIP() << "llvm-readobj is not installed (Debian package llvm)";
  TempDir dir;
  std::vector<std::string> files = FixtureFiles();
  if (files.empty()) std::cout << "note: no PE fixtures in tests/fixtures; the built image only\n";
  files.push_back(dir.Write("built.exe", BuilderImage()));
  for (const std::string& file : files) {
    const std::vector<std::string> expected = TreeFromReadobj(readobj, file);
    EXPECT_EQ(TreeFromListing(Listing(file)), expected) << file;
  }
  // The built image must not pass by both sides being empty.
  EXPECT_EQ(TreeFromReadobj(readobj, files.back()).size(), 13u);
}

// The fixed values a resource script declares, as the report prints them.
std::vector<std::u16string> VersionLinesFromScript(const std::string& script) {
  std::ifstream in(script);
  std::string line;
  std::vector<std::u16string> lines;
  const std::regex version(
      R"(^\s*(FILEVERSION|PRODUCTVERSION)\s+(\d+),\s*(\d+),\s*(\d+),\s*(\d+))");
  const std::regex value(R"(^\s*(FILEFLAGS|FILEOS|FILETYPE)\s+(0x[0-9A-Fa-f]+|\d+))");
  std::smatch match;
  while (std::getline(in, line)) {
    if (std::regex_search(line, match, version)) {
      const std::string label = match[1] == "FILEVERSION" ? "File Version: " : "Product Version: ";
      lines.push_back(platform::MultiByteToWideChar(
          platform::CP_ACP, "TAG_START_TEXT" + label + match[2].str() + "." + match[3].str() + "." +
                                match[4].str() + "." + match[5].str() + "TAG_END_TEXT\n"));
    } else if (std::regex_search(line, match, value)) {
      const unsigned long number = std::stoul(match[2], nullptr, 0);
      const std::string label = match[1] == "FILEFLAGS" ? "FileFlags"
                                : match[1] == "FILEOS"  ? "FileOS"
                                                        : "FileType";
      if (label == "FileFlags" && number == 0) continue;  // no flag, no line
      std::ostringstream hex;
      hex << std::hex << std::setw(8) << std::setfill('0') << number;
      lines.push_back(platform::MultiByteToWideChar(
          platform::CP_ACP, "TAG_START_TEXT" + label + ": 0x" + hex.str() + "L "));
    }
  }
  return lines;
}

TEST(FixtureResourcesTest, FixedVersionValuesMatchTheResourceScripts) {
  std::size_t compared = 0;
  for (const std::string& file : FixtureFiles()) {
    const fs::path script = fs::path(FixturePath("src")) / (fs::path(file).stem().string() + ".rc");
    VersionInfoDumper dumper;
    const std::u16string wide = WidePath(file);
    dumper.Open(wide.c_str());
    dumper.Dump();
    const std::u16string text(dumper.Text());
    if (!fs::exists(script)) {
      EXPECT_EQ(text,
                u"TAG_START_TITLEFile Version Info:TAG_END_TITLE\n"
                u"TAG_START_TEXTNo Version Information!TAG_END_TEXT\n")
          << file << " has no resource script";
      continue;
    }
    const std::vector<std::u16string> lines = VersionLinesFromScript(script.string());
    EXPECT_GE(lines.size(), 4u) << script;
    for (const std::u16string& line : lines) {
      EXPECT_NE(text.find(line), std::u16string::npos)
          << file << " lacks " << testing::PrintToString(line);
    }
    ++compared;
  }
  if (compared == 0) std::cout << "note: no fixture with a resource script to compare\n";
}

}  // namespace
}  // namespace tarvil::test
