// The export, delay-load, TLS and CLR readers against Debian's python3-pefile, on the builder
// images, the fixtures and the malformed corpus: the facts both read, in pefile's terms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/image/directory_test_images.h"
#include "tests/support/directory_facts_recorder.h"
#include "tests/support/pefile_differences.h"
#include "tests/support/report_files.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

// JSON text exactly as Python's json.dumps writes it with sort_keys and separators (",", ":"):
// members are given in sorted order, and text is Latin-1, escaped as ensure_ascii escapes it.
std::string Quoted(const std::string& latin1) {
  std::string out = "\"";
  for (const char c : latin1) {
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (byte < 0x20 || byte > 0x7E) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}
std::string Json(const std::optional<std::string>& text) { return text ? Quoted(*text) : "null"; }
std::string Json(std::uint64_t number) { return std::to_string(number); }
std::string Array(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i > 0 ? "," : "") + items[i];
  return out + "]";
}
std::string Object(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out = "{";
  for (std::size_t i = 0; i < members.size(); ++i) {
    // Appended piece by piece: GCC 12 takes a chained concatenation here for an overlapping copy.
    if (i > 0) out += ',';
    out += Quoted(members[i].first);
    out += ':';
    out += members[i].second;
  }
  return out + "}";
}

std::string ExportFacts(const RecordedExports& got) {
  if (!got.directory_seen) return "null";
  // pefile lists one row per name and one for each entry without a name, and leaves out the
  // entries whose RVA is zero.
  using Row = std::tuple<std::uint64_t, std::uint32_t, std::optional<std::string>,
                         std::optional<std::string>>;
  std::vector<Row> rows;
  for (const RecordedExport& entry : got.exports) {
    if (entry.rva == 0) continue;
    const std::optional<std::string> forwarder =
        entry.forwarded ? entry.forwarder : std::optional<std::string>();
    if (entry.names.empty()) rows.emplace_back(entry.ordinal, entry.rva, std::nullopt, forwarder);
    for (const RecordedExportName& name : entry.names) {
      rows.emplace_back(entry.ordinal, entry.rva, name.name, forwarder);
    }
  }
  std::sort(rows.begin(), rows.end());
  std::vector<std::string> symbols;
  for (const auto& [ordinal, rva, name, forwarder] : rows) {
    symbols.push_back(
        Array({Json(ordinal), Json(std::uint64_t{rva}), Json(name), Json(forwarder)}));
  }
  return Object({{"base", Json(std::uint64_t{got.record.Base})},
                 {"dll", Json(got.dll_name)},
                 {"functions", Json(std::uint64_t{got.record.NumberOfFunctions})},
                 {"names", Json(std::uint64_t{got.record.NumberOfNames})},
                 {"symbols", Array(symbols)},
                 {"time", Json(std::uint64_t{got.record.TimeDateStamp})}});
}

std::string DelayImportFacts(const RecordedDelayImports& got) {
  std::vector<std::string> descriptors;
  for (const RecordedDelayDll& dll : got.dlls) {
    // pefile leaves out a descriptor whose name table gives no function.
    if (dll.functions.empty()) continue;
    std::vector<std::string> functions;
    for (const RecordedDelayFunction& function : dll.functions) {
      functions.push_back(
          function.by_ordinal
              ? Array({"true", Json(std::uint64_t{function.ordinal}), "null", "null"})
              : Array({"false", "null",
                       function.hint ? Json(std::uint64_t{*function.hint}) : "null",
                       Json(function.name)}));
    }
    descriptors.push_back(Object({{"attributes", Json(std::uint64_t{dll.attributes})},
                                  {"dll", Json(dll.dll_name)},
                                  {"functions", Array(functions)}}));
  }
  return descriptors.empty() ? "null" : Array(descriptors);
}

std::string TlsFacts(const RecordedTls& got) {
  if (!got.directory_seen) return "null";
  const TlsDirectoryFields& fields = got.facts.fields;
  std::vector<std::string> callbacks;
  for (const std::uint64_t address : got.callbacks) callbacks.push_back(Json(address));
  return Object({{"callbacks", Array(callbacks)},
                 {"callbacks_address", Json(fields.AddressOfCallBacks)},
                 {"characteristics", Json(std::uint64_t{fields.Characteristics})},
                 {"end", Json(fields.EndAddressOfRawData)},
                 {"index", Json(fields.AddressOfIndex)},
                 {"start", Json(fields.StartAddressOfRawData)},
                 {"zero_fill", Json(std::uint64_t{fields.SizeOfZeroFill})}});
}

std::string ClrFacts(const RecordedClr& got) {
  if (!got.header_seen) return "null";
  const platform::IMAGE_COR20_HEADER& header = got.facts.header;
  return Object({{"cb", Json(std::uint64_t{header.cb})},
                 {"flags", Json(std::uint64_t{header.Flags})},
                 {"major", Json(std::uint64_t{header.MajorRuntimeVersion})},
                 {"metadata_rva", Json(std::uint64_t{header.MetaData.VirtualAddress})},
                 {"metadata_size", Json(std::uint64_t{header.MetaData.Size})},
                 {"minor", Json(std::uint64_t{header.MinorRuntimeVersion})},
                 {"signature",
                  got.facts.metadata ? Json(std::uint64_t{got.facts.metadata->Signature}) : "null"},
                 {"version", Json(got.version)}});
}

// The four lines the checker prints for `path`, the `index`th file it was given, from the readers'
// facts.
std::vector<std::string> OurLines(const std::string& path, std::size_t index) {
  const std::vector<std::uint8_t> image = ReadFileBytes(path);
  const std::vector<std::pair<std::string, std::string>> parts = {
      {"exports", ExportFacts(RecordExports(image))},
      {"delay_imports", DelayImportFacts(RecordDelayImports(image))},
      {"tls", TlsFacts(RecordTls(image))},
      {"clr", ClrFacts(RecordClr(image))}};
  std::vector<std::string> lines;
  for (const auto& [part, facts] : parts) {
    lines.push_back(Object({{"facts", facts},
                            {"file", Json(static_cast<std::uint64_t>(index))},
                            {"part", Quoted(part)}}));
  }
  return lines;
}

bool HavePefile() {
  const std::string command = std::string(kPython) + " -c 'import pefile' >/dev/null 2>&1";
  return std::filesystem::exists(kPython) && std::system(command.c_str()) == 0;
}

// The checker's lines for all `paths`, in order.
std::vector<std::string> PefileLines(const std::vector<std::string>& paths) {
  std::string command =
      std::string(kPython) + " " +
      ShellQuoted(std::string(TARVIL_SOURCE_DIR) + "/tests/support/directory_facts_with_pefile.py");
  for (const std::string& path : paths) {
    command += ' ';
    command += ShellQuoted(path);
  }
  const ShellCommandResult result = RunShellCommand(command);
  EXPECT_TRUE(result.exited_zero) << command;
  std::vector<std::string> lines;
  std::istringstream stream(result.output);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

const KnownDifference* Known(const std::string& path, const std::string& line) {
  const std::string file = std::filesystem::path(path).filename().string();
  for (const KnownDifference& known : kDirectoryPefileDifferences) {
    if (file == known.file &&
        line.find(std::string("\"part\":\"") + known.part + "\"") != std::string::npos) {
      return &known;
    }
  }
  return nullptr;
}

void Compare(const std::vector<std::string>& paths, bool allow_known) {
  const std::vector<std::string> theirs = PefileLines(paths);
  ASSERT_EQ(theirs.size(), 4 * paths.size());
  for (std::size_t index = 0; index < paths.size(); ++index) {
    const std::vector<std::string> ours = OurLines(paths[index], index);
    for (std::size_t part = 0; part < ours.size(); ++part) {
      const std::string& their = theirs[4 * index + part];
      if (their.find("\"error\"") != std::string::npos) continue;  // not an image to pefile
      if (allow_known && Known(paths[index], their) != nullptr) continue;
      EXPECT_EQ(ours[part], their) << paths[index] << ": the readers, then pefile";
    }
  }
}

TEST(DirectoryPefileTest, BuilderImagesAndFixturesReadAsPefileReadsThem) {
  if (!HavePefile()) GTEST_SKIP() << "python3-pefile is not installed; the comparison is skipped.";
  const TempDir dir;
  std::vector<std::string> paths;
  for (const NamedImage& image : DirectoryTestImages()) {
    paths.push_back(dir.Write(image.name, image.bytes));
  }
  for (const std::string& fixture : ImageFilesIn(FixturePath(""))) paths.push_back(fixture);
  Compare(paths, false);
}

// Wine's Windows-side DLLs are real images from another toolchain: big export tables, forwarders
// and exports by ordinal only, and one with TLS.
TEST(DirectoryPefileTest, WineDllsReadAsPefileReadsThem) {
  if (!HavePefile()) GTEST_SKIP() << "python3-pefile is not installed; the comparison is skipped.";
  std::vector<std::string> paths;
  for (const char* folder : {"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/",
                             "/usr/lib/i386-linux-gnu/wine/i386-windows/"}) {
    for (const char* name :
         {"kernel32.dll", "ntdll.dll", "oleaut32.dll", "ws2_32.dll", "zlib1.dll"}) {
      const std::string path = std::string(folder) + name;
      std::error_code error;
      if (std::filesystem::is_regular_file(path, error)) paths.push_back(path);
    }
  }
  if (paths.empty()) GTEST_SKIP() << "Wine's Windows DLLs are not installed.";
  Compare(paths, false);
}

TEST(DirectoryPefileTest, MalformedCorpusReadsAsPefileReadsItOrTheDifferenceIsKnown) {
  if (!HavePefile()) GTEST_SKIP() << "python3-pefile is not installed; the comparison is skipped.";
  const std::vector<std::string> corpus = MalformedCorpusFiles();
  if (corpus.empty()) GTEST_SKIP() << "the malformed corpus is not there.";
  Compare(corpus, true);
}

}  // namespace
}  // namespace tarvil::test
