// The export, delay-load and TLS readers against llvm-readobj --coff-exports --coff-imports
// --coff-tls-directory, on the builder images, the fixtures and the malformed corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/image/directory_test_images.h"
#include "tests/support/directory_facts_recorder.h"
#include "tests/support/report_files.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// What both read, one fact a line, in llvm-readobj's words; a part is none where llvm-readobj
// refuses it (it takes only a TLS directory whose Size is the record's, for one, which the loader
// does not ask).
struct Listing {
  std::optional<std::vector<std::string>> exports;
  std::optional<std::vector<std::string>> delay_imports;
  std::optional<std::vector<std::string>> tls;
};

std::string Trim(const std::string& line) {
  const std::size_t begin = line.find_first_not_of(' ');
  return begin == std::string::npos ? "" : line.substr(begin);
}

// The output of llvm-readobj with `option`, or none when it reports a problem or takes the file
// for an object file.
std::optional<std::string> Readobj(const std::string& option, const std::string& path) {
  const ShellCommandResult result =
      RunShellCommand("llvm-readobj --file-headers " + option + " " + ShellQuoted(path) + " 2>&1");
  if (!result.exited_zero || result.output.find("warning") != std::string::npos ||
      result.output.find("error") != std::string::npos ||
      result.output.find("ImageOptionalHeader {") == std::string::npos) {
    return std::nullopt;
  }
  return result.output;
}

// The lines of the blocks that start with `opening` (at the start of a line) up to their "}".
std::vector<std::vector<std::string>> Blocks(const std::string& output,
                                             const std::string& opening) {
  std::vector<std::vector<std::string>> blocks;
  std::istringstream lines(output);
  bool inside = false;
  for (std::string raw; std::getline(lines, raw);) {
    if (raw == opening) {
      inside = true;
      blocks.emplace_back();
    } else if (raw == "}") {
      inside = false;
    } else if (inside) {
      const std::string line = Trim(raw);
      if (line != "Import {" && line != "}" && line != "]") blocks.back().push_back(line);
    }
  }
  return blocks;
}

Listing ReadobjListing(const std::string& path) {
  // One run for all three parts; only a file it refuses is asked again, part by part.
  const std::optional<std::string> whole =
      Readobj("--coff-exports --coff-imports --coff-tls-directory", path);
  const auto output_of = [&](const char* option) { return whole ? whole : Readobj(option, path); };
  Listing listing;
  if (const std::optional<std::string> output = output_of("--coff-exports")) {
    listing.exports.emplace();
    for (const std::vector<std::string>& entry : Blocks(*output, "Export {")) {
      std::string line;
      for (const std::string& part : entry) line += (line.empty() ? "" : "|") + part;
      // llvm-readobj lists every address-table entry; the gaps between ordinals (RVA zero and
      // no name) are no exports.
      if (line.find("|Name: |RVA: 0x0") == std::string::npos) listing.exports->push_back(line);
    }
  }
  if (const std::optional<std::string> output = output_of("--coff-imports")) {
    listing.delay_imports.emplace();
    for (const std::vector<std::string>& block : Blocks(*output, "DelayImport {")) {
      listing.delay_imports->insert(listing.delay_imports->end(), block.begin(), block.end());
    }
  }
  if (const std::optional<std::string> output = output_of("--coff-tls-directory")) {
    listing.tls.emplace();
    for (const std::vector<std::string>& block : Blocks(*output, "TLSDirectory {")) {
      for (const std::string& line : block) {
        if (line.rfind("Characteristics [ (", 0) == 0) {
          listing.tls->push_back("Characteristics: " + line.substr(19, line.size() - 20));
        } else if (line.rfind("IMAGE_SCN_", 0) != 0) {
          listing.tls->push_back(line);
        }
      }
    }
  }
  return listing;
}

// The same facts from the readers. llvm-readobj names an export by the first name the ordinal
// table gives it, and prints a by-ordinal delay import as an empty name with the ordinal.
Listing ReadersListing(const std::string& path) {
  const std::vector<std::uint8_t> image = ReadFileBytes(path);
  Listing listing{std::vector<std::string>(), std::vector<std::string>(),
                  std::vector<std::string>()};
  for (const RecordedExport& entry : RecordExports(image).exports) {
    const std::string name = entry.names.empty() ? "" : entry.names.front().name.value_or("");
    listing.exports->push_back("Ordinal: " + std::to_string(entry.ordinal) + "|Name: " + name +
                               "|RVA: " + Hex(entry.rva));
  }
  for (const RecordedDelayDll& dll : RecordDelayImports(image).dlls) {
    listing.delay_imports->push_back("Name: " + dll.dll_name.value_or(""));
    listing.delay_imports->push_back("Attributes: " + Hex(dll.attributes));
    listing.delay_imports->push_back("ModuleHandle: " + Hex(dll.module_handle_rva.value_or(0)));
    listing.delay_imports->push_back("ImportAddressTable: " +
                                     Hex(dll.address_table_rva.value_or(0)));
    listing.delay_imports->push_back("ImportNameTable: " + Hex(dll.name_table_rva.value_or(0)));
    listing.delay_imports->push_back("BoundDelayImportTable: " +
                                     Hex(dll.bound_address_table_rva.value_or(0)));
    listing.delay_imports->push_back("UnloadDelayImportTable: " +
                                     Hex(dll.unload_information_table_rva.value_or(0)));
    for (const RecordedDelayFunction& function : dll.functions) {
      listing.delay_imports->push_back(function.by_ordinal
                                           ? "Symbol:  (" + std::to_string(function.ordinal) + ")"
                                           : "Symbol: " + function.name.value_or("") + " (" +
                                                 std::to_string(function.hint.value_or(0)) + ")");
      listing.delay_imports->push_back("Address: " + Hex(function.address_entry.value_or(0)));
    }
  }
  const RecordedTls tls = RecordTls(image);
  if (tls.directory_seen) {
    const TlsDirectoryFields& fields = tls.facts.fields;
    *listing.tls = {"StartAddressOfRawData: " + Hex(fields.StartAddressOfRawData),
                    "EndAddressOfRawData: " + Hex(fields.EndAddressOfRawData),
                    "AddressOfIndex: " + Hex(fields.AddressOfIndex),
                    "AddressOfCallBacks: " + Hex(fields.AddressOfCallBacks),
                    "SizeOfZeroFill: " + Hex(fields.SizeOfZeroFill),
                    "Characteristics: " + Hex(fields.Characteristics)};
  }
  return listing;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "  " + line + "\n";
  return text;
}

bool HaveReadobj() { return RunShellCommand("llvm-readobj --version >/dev/null 2>&1").exited_zero; }

// Compares what both read of each file; returns how many parts were compared. The old
// delay-load form, whose fields llvm-readobj takes for RVAs, is left out of that part.
int Compare(const std::vector<std::string>& paths) {
  int compared = 0;
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const Listing theirs = ReadobjListing(path);
    const Listing ours = ReadersListing(path);
    const auto compare = [&](const std::optional<std::vector<std::string>>& mine,
                             const std::optional<std::vector<std::string>>& readobj) {
      if (!readobj) return;
      EXPECT_EQ(*mine, *readobj) << "readers:\n"
                                 << Lines(*mine) << "llvm-readobj:\n"
                                 << Lines(*readobj);
      ++compared;
    };
    compare(ours.exports, theirs.exports);
    if (std::find(ours.delay_imports->begin(), ours.delay_imports->end(), "Attributes: 0x0") ==
        ours.delay_imports->end()) {
      compare(ours.delay_imports, theirs.delay_imports);
    }
    compare(ours.tls, theirs.tls);
  }
  return compared;
}

TEST(DirectoryReadobjTest, BuilderImagesAndFixturesReadAsLlvmReadobjReadsThem) {
  if (!HaveReadobj()) GTEST_SKIP() << "llvm-readobj is not installed; the comparison is skipped.";
  const TempDir dir;
  std::vector<std::string> paths;
  for (const NamedImage& image : DirectoryTestImages()) {
    paths.push_back(dir.Write(image.name, image.bytes));
  }
  for (const std::string& fixture : ImageFilesIn(FixturePath(""))) paths.push_back(fixture);
  // Every part of every image but the old delay-load form's.
  EXPECT_EQ(Compare(paths), 3 * static_cast<int>(paths.size()) - 1);
}

TEST(DirectoryReadobjTest, MalformedCorpusReadsAsLlvmReadobjReadsIt) {
  if (!HaveReadobj()) GTEST_SKIP() << "llvm-readobj is not installed; the comparison is skipped.";
  const std::optional<std::string> corpus = MalformedCorpusFolder();
  if (!corpus) GTEST_SKIP() << "the malformed corpus is not there.";
  EXPECT_GT(Compare(ImageFilesIn(*corpus)), 0);
}

}  // namespace
}  // namespace tarvil::test
