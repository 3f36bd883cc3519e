// Helpers shared by the import tests: the import list read from memory or dumped from a file,
// and its lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/import_dumper.h"
#include "image/import_list.h"
#include "job/contract/error_reporter.h"
#include "job/contract/report_text.h"
#include "platform/code_page.h"
#include "tests/support/pe_image_builder.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {

// The dumper's text (as UTF-8, so failures print readably) and what it wrote to standard error.
struct ImportDump {
  std::string text;
  std::string errors;
};

// The import list of `bytes`, held in an allocation of exactly their size so that the sanitizer
// sees a read of even one byte past the end.
inline ImportDump ReadImports(const Bytes& bytes) {
  const std::vector<std::uint8_t> exact(bytes.begin(), bytes.end());
  ReportText report;
  ErrorReporter errors;
  testing::internal::CaptureStderr();
  AppendImportList(report, errors, platform::ByteView(exact.data(), exact.size()));
  ImportDump result;
  result.errors = testing::internal::GetCapturedStderr();
  result.text = platform::WideCharToMultiByte(platform::CP_ACP, report.View());
  return result;
}

// ImportDumper on the file at `path`: its own mapping, messages and text.
inline ImportDump DumpImports(const std::string& path) {
  ImportDumper dumper;
  testing::internal::CaptureStderr();
  dumper.Open(WidePath(path).c_str());
  const std::u16string text(dumper.Dump());
  ImportDump result;
  result.errors = testing::internal::GetCapturedStderr();
  result.text = platform::WideCharToMultiByte(platform::CP_ACP, text);
  return result;
}

// Upper-case hexadecimal, at least eight digits, as the address column shows it.
inline std::string Hex8(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[value % 16]);
    value /= 16;
  } while (value != 0);
  if (digits.size() < 8) digits.insert(0, 8 - digits.size(), '0');
  return digits;
}

// The lines every dump of a valid PE header starts with.
inline std::string HeaderLines(std::uint16_t magic) {
  std::string magic_hex = Hex8(magic);
  magic_hex.erase(0, magic_hex.find_first_not_of('0'));
  return "TAG_START_TITLEDOS Signature: 5A4DTAG_END_TITLE\n"
         "TAG_START_TEXTPE Signature:4550TAG_END_TEXT\n"
         "TAG_START_TEXTOptional Header Magic Num: " +
         magic_hex + "TAG_END_TEXT\n";
}

inline constexpr char kListTitle[] = "TAG_START_TITLEImported DLL List:TAG_END_TITLE\n";

inline std::string DllLine(int index, const std::string& name) {
  return "TAG_START_BOLDImported DLL [" + std::to_string(index) + "]: " + name + " TAG_END_BOLD\n";
}
inline std::string NullNameDllLine(int index) {
  return "TAG_START_BOLDImported DLL [" + std::to_string(index) + "]: NULL NameTAG_END_BOLD\n";
}
inline std::string FunctionLine(const std::string& name, std::uint64_t address) {
  return "TAG_START_TEXTfunc: " + name + " (Address: " + Hex8(address) + ")TAG_END_TEXT\n";
}
inline std::string NullNameFunctionLine(std::uint64_t address) {
  return "TAG_START_TEXTfunc: NULL Name (Address: " + Hex8(address) + ")TAG_END_TEXT\n";
}
inline std::string CountLine(std::uint64_t total, std::uint64_t ordinals) {
  return "TAG_START_TEXT" + std::to_string(total) + " functions imported (" +
         std::to_string(ordinals) + " ordinal)TAG_END_TEXT\n";
}
inline std::string DllCountLine(std::uint64_t count) {
  return "TAG_START_BOLD" + std::to_string(count) + " DLL s Imported.TAG_END_BOLD\n";
}

}  // namespace tarvil::test
