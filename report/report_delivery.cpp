// Delivery: UTF-8 for the console, UTF-16LE for the files, written through the platform layer.
#include "report/report_delivery.h"

#include <string>

#include "platform/code_page.h"
#include "platform/console.h"
#include "platform/file_mapping.h"

namespace tarvil {
namespace {

constexpr std::string_view kUtf16LeByteOrderMark = "\xFF\xFE";

void AppendUtf16Le(std::string& bytes, std::u16string_view text) {
  std::size_t at = bytes.size();
  bytes.resize(at + 2 * text.size());
  for (const char16_t unit : text) {
    bytes[at++] = static_cast<char>(unit & 0xFFu);
    bytes[at++] = static_cast<char>(unit >> 8);
  }
}

void ReplaceFile(std::u16string_view file_name, const std::string& bytes) {
  const platform::FileOpenResult created = platform::CreateAlways(file_name);
  if (!created.file.Valid()) return;
  // A short or failed write goes unnoticed; the file is closed all the same.
  (void)platform::WriteAll(created.file, bytes.data(), bytes.size());
}

}  // namespace

void PrintReportOnConsole(std::u16string_view report) {
  (void)platform::WriteStandardOutput(platform::WideCharToMultiByte(platform::CP_ACP, report));
}

void WriteTextReportFile(std::u16string_view file_name, std::u16string_view report) {
  std::string bytes;
  AppendUtf16Le(bytes, report);
  ReplaceFile(file_name, bytes);
}

void WriteHtmlReportFile(std::u16string_view file_name, std::u16string_view page) {
  std::string bytes(kUtf16LeByteOrderMark);
  AppendUtf16Le(bytes, page);
  ReplaceFile(file_name, bytes);
}

}  // namespace tarvil
