// Helpers for reading reports back: repository paths and UTF-16LE encoding both ways.
#include "tests/support/report_files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/code_page.h"
#include "tests/support/system_facts.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {

std::string FixturePath(const std::string& name) {
  return std::string(TARVIL_SOURCE_DIR) + "/tests/fixtures/" + name;
}

std::optional<std::string> MalformedCorpusFolder() {
  std::filesystem::path folder =
      std::filesystem::path(TARVIL_SOURCE_DIR) / ".." / "shared" / "corpus" / "malformed";
  // The test script names the folder it uses (empty for none); under Wine its Linux path is
  // reached through drive Z:, as the build's own paths are.
  if (const char* chosen = std::getenv("TARVIL_MALFORMED_CORPUS")) {
    if (*chosen == '\0') return std::nullopt;
    folder = std::string(kOnWindows && *chosen == '/' ? "Z:" : "") + chosen;
  }
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
  return folder.string();
}

std::vector<std::string> MalformedCorpusFiles() {
  std::vector<std::string> paths;
  const std::optional<std::string> folder = MalformedCorpusFolder();
  if (!folder) return paths;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(*folder, error)) {
    if (entry.is_regular_file() && entry.path().extension() != ".md") {
      paths.push_back(entry.path().string());
    }
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<std::string> ImageFilesIn(const std::string& folder) {
  std::vector<std::string> paths;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string extension = entry.path().extension().string();
    if (entry.is_regular_file() &&
        (extension == ".exe" || extension == ".dll" || extension == ".sys")) {
      paths.push_back(entry.path().string());
    }
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string FileText(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> Utf16LeBytes(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(2 * text.size());
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

std::string Utf16LeBytesOfUtf8(std::string_view utf8) {
  const std::vector<std::uint8_t> bytes = Utf16LeBytes(platform::ArgumentToWide(utf8));
  return std::string(bytes.begin(), bytes.end());
}

std::optional<std::string> Utf16LeText(std::string_view bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::u16string text;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                         static_cast<std::uint8_t>(bytes[i + 1]) << 8));
  }
  std::string utf8 = platform::WideCharToMultiByte(platform::CP_ACP, text);
  if (Utf16LeBytesOfUtf8(utf8) != bytes) return std::nullopt;
  return utf8;
}

std::string FileAsConsoleText(const std::string& path, std::size_t skip) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  std::u16string text;
  for (std::size_t i = skip; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return platform::WideCharToMultiByte(platform::CP_ACP, text);
}

std::string MessagesOfUnopenableFile(const std::string& path) {
  return "ERROR: Map and Load file failed, code: 5\n"
         "ERROR: Map and Load file failed, code: 5\n"
         "ERROR: Map and Load file failed, code: 5\n"
         "ERROR: Get File Size failed, code: 5\n"
         "ERROR: Open File failed.\n"
         "ERROR: Get DLL Liste failed.\n"
         "ERROR: GetRCData::Error Loading " +
         path + ", code: 5\n";
}

}  // namespace tarvil::test
