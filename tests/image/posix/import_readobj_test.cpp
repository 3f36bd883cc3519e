// ImportDumper against llvm-readobj --coff-imports: the same DLLs, function names and ordinals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/image/import_test_support.h"
#include "tests/support/import_table_builder.h"
#include "tests/support/pe_image_builder.h"
#include "tests/support/report_files.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

// One imported DLL as a listing names it.
// llvm-readobj shows an import by ordinal and an import by an empty name alike (an empty name
// and a number), so both listings count the two together as "unnamed".
struct ListedDll {
  std::string name;
  std::vector<std::string> functions;  // imported by a non-empty name, in table order
  int unnamed = 0;
  bool operator==(const ListedDll&) const = default;
};

std::string Describe(const std::vector<ListedDll>& dlls) {
  std::ostringstream text;
  for (const ListedDll& dll : dlls) {
    text << "  " << dll.name << " (" << dll.unnamed << " by ordinal or empty name):";
    for (const std::string& function : dll.functions) text << ' ' << function;
    text << '\n';
  }
  return text.str();
}

std::optional<std::string> FindReadobj() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::vector<std::string> names = {"llvm-readobj"};
  for (int version = 20; version >= 13; --version) {
    names.push_back("llvm-readobj-" + std::to_string(version));
  }
  for (const std::string& name : names) {
    std::istringstream directories(path);
    std::string directory;
    while (std::getline(directories, directory, ':')) {
      const std::filesystem::path candidate = std::filesystem::path(directory) / name;
      std::error_code error;
      if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
    }
  }
  return std::nullopt;
}

// llvm-readobj prints names as they are stored; the report shows their control characters as
// "\x" and two hexadecimal digits (only ASCII ones occur in the names compared here).
std::string EscapedLikeTheReport(const std::string& name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char byte : name) {
    const auto value = static_cast<unsigned char>(byte);
    if (value < 0x20 || value == 0x7F) {
      escaped += "\\x";
      escaped.push_back(kHex[value >> 4]);
      escaped.push_back(kHex[value & 0xF]);
    } else {
      escaped.push_back(byte);
    }
  }
  return escaped;
}

// Whether a "Symbol:" line of llvm-readobj ends in its hint: " (" digits ")".
bool EndsWithHint(const std::string& line) {
  if (line.empty() || line.back() != ')') return false;
  std::size_t at = line.size() - 1;
  while (at > 0 && line[at - 1] >= '0' && line[at - 1] <= '9') --at;
  return at >= 2 && at < line.size() - 1 && line[at - 1] == '(' && line[at - 2] == ' ';
}

// The import list llvm-readobj gives, or none when it reports a problem with the file or does
// not read it as an image.
std::optional<std::vector<ListedDll>> ReadobjImports(const std::string& readobj,
                                                     const std::string& path) {
  const std::string command =
      ShellQuoted(readobj) + " --file-headers --coff-imports " + ShellQuoted(path) + " 2>&1";
  const ShellCommandResult run = RunShellCommand(command);
  if (!run.exited_zero) return std::nullopt;
  const std::string& output = run.output;
  if (output.find("warning") != std::string::npos || output.find("error") != std::string::npos) {
    return std::nullopt;
  }
  // A file it takes for an object file (no optional header) has no import table to compare.
  if (output.find("ImageOptionalHeader {") == std::string::npos) return std::nullopt;
  std::vector<ListedDll> dlls;
  std::istringstream lines(output);
  std::string line;
  bool in_import = false;  // delay-load imports are listed too; they are not this table
  std::size_t without_lookup_table = std::string::npos;
  while (std::getline(lines, line)) {
    // A symbol whose name holds a line feed goes on over the next lines, up to its hint.
    std::string more;
    while (in_import && line.rfind("  Symbol: ", 0) == 0 && !EndsWithHint(line) &&
           std::getline(lines, more)) {
      line += "\n" + more;
    }
    if (line == "Import {") {
      in_import = true;
      dlls.emplace_back();
    } else if (line == "}") {
      in_import = false;
    } else if (in_import && line.rfind("  Name: ", 0) == 0) {
      dlls.back().name = EscapedLikeTheReport(line.substr(8));
    } else if (in_import && line == "  ImportLookupTableRVA: 0x0") {
      without_lookup_table = std::min(without_lookup_table, dlls.size() - 1);
    } else if (in_import && line.rfind("  Symbol: ", 0) == 0) {
      const std::string symbol = EscapedLikeTheReport(line.substr(10, line.rfind(" (") - 10));
      if (symbol.empty()) {
        ++dlls.back().unnamed;
      } else {
        dlls.back().functions.push_back(symbol);
      }
    }
  }
  // The dump ends the descriptor array at the first descriptor without a lookup table, where
  // llvm-readobj goes on and reads the address table instead.
  dlls.resize(std::min(dlls.size(), without_lookup_table));
  return dlls;
}

// The import list as ImportDumper shows it; a count line that disagrees with the lines before
// it shows up as a difference.
std::vector<ListedDll> DumperImports(const std::string& text) {
  static const std::string kDll = "TAG_START_BOLDImported DLL [";
  static const std::string kFunction = "TAG_START_TEXTfunc: ";
  static const std::string kAddress = " (Address: ";
  static const std::string kCount = " functions imported (";
  std::vector<ListedDll> dlls;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(kDll, 0) == 0) {
      const std::size_t name = line.find("]: ") + 3;
      const std::size_t end = line.rfind(" TAG_END_BOLD");
      dlls.emplace_back();
      dlls.back().name = end == std::string::npos ? "<NULL Name>" : line.substr(name, end - name);
    } else if (line.rfind(kFunction, 0) == 0 && !dlls.empty()) {
      const std::size_t end = line.rfind(kAddress);
      const std::string function = line.substr(kFunction.size(), end - kFunction.size());
      if (function.empty()) {
        ++dlls.back().unnamed;
      } else {
        dlls.back().functions.push_back(function);
      }
    } else if (line.find(kCount) != std::string::npos && !dlls.empty()) {
      ListedDll& dll = dlls.back();
      const std::size_t total = std::stoul(line.substr(14));
      const std::size_t ordinals = std::stoul(line.substr(line.find(kCount) + kCount.size()));
      const std::size_t named = dll.functions.size() + static_cast<std::size_t>(dll.unnamed);
      dll.unnamed = total == named + ordinals ? dll.unnamed + static_cast<int>(ordinals) : -1;
    }
  }
  return dlls;
}

// Images of both layouts with names, ordinals and a DLL imported only by ordinal.
std::vector<std::string> WriteBuilderImages(const TempDir& dir) {
  std::vector<std::string> paths;
  for (const bool pe32_plus : {false, true}) {
    ImportTableBuilder imports(0x2000, pe32_plus);
    imports.AddDll({.name = "KERNEL32.dll",
                    .functions = {ImportThunk::ByName("GetStdHandle", 0x2d5),
                                  ImportThunk::ByName("WriteFile", 0x61a),
                                  ImportThunk::ByName("ExitProcess", 0x167)}});
    imports.AddDll({.name = "WS2_32.dll",
                    .functions = {ImportThunk::ByOrdinal(3), ImportThunk::ByOrdinal(115),
                                  ImportThunk::ByOrdinal(23)}});
    imports.AddDll({.name = "msvcrt.dll",
                    .functions = {ImportThunk::ByName("printf"), ImportThunk::ByOrdinal(7),
                                  ImportThunk::ByName("exit")}});
    PeImageBuilder image = pe32_plus ? PeImageBuilder::Pe32Plus() : PeImageBuilder::Pe32();
    imports.AddTo(image);
    paths.push_back(dir.Write(pe32_plus ? "built64.exe" : "built32.exe", image.Build()));
  }
  return paths;
}

TEST(ImportReadobjTest, DllAndFunctionNamesMatchLlvmReadobj) {
  const std::optional<std::string> readobj = FindReadobj();
  if (!readobj) GTEST_SKIP() << "llvm-readobj is not installed; the comparison is skipped.";

  TempDir dir;
  std::vector<std::string> paths = WriteBuilderImages(dir);
  for (const std::string& fixture : ImageFilesIn(FixturePath(""))) paths.push_back(fixture);
  if (const std::optional<std::string> corpus = MalformedCorpusFolder()) {
    for (const std::string& file : ImageFilesIn(*corpus)) paths.push_back(file);
  }

  int compared = 0;
  for (const std::string& path : paths) {
    const std::optional<std::vector<ListedDll>> expected = ReadobjImports(*readobj, path);
    if (!expected) continue;
    const std::string file = std::filesystem::path(path).filename().string();
    SCOPED_TRACE(file);
    const std::vector<ListedDll> listed = DumperImports(DumpImports(path).text);
    EXPECT_TRUE(listed == *expected) << "llvm-readobj:\n"
                                     << Describe(*expected) << "ImportDumper:\n"
                                     << Describe(listed);
    ++compared;
  }
  EXPECT_GE(compared, 2);
}

}  // namespace
}  // namespace tarvil::test
