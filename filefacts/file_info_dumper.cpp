// FileInfoDumper: the attribute checklist, the three UTC time stamps and the size of the file.
#include "filefacts/file_info_dumper.h"

#include <cstdint>

#include "filefacts/file_facts.h"
#include "job/contract/input_path.h"
#include "platform/file_attributes.h"
#include "platform/files.h"

namespace tarvil {
namespace {

struct AttributeRow {
  platform::DWORD bit;
  std::u16string_view set_line;
  std::u16string_view clear_line;
};

// Texts exactly as reports show them: the two forms of a row differ in their blanks.
constexpr AttributeRow kFileAttributeRows[] = {
    {platform::FILE_ATTRIBUTE_SYSTEM, u"TAG_START_TEXT[X]System. TAG_END_TEXT\n",
     u"TAG_START_TEXT[ ]System.TAG_END_TEXT\n"},
    {platform::FILE_ATTRIBUTE_ARCHIVE, u"TAG_START_TEXT[X]Archive.TAG_END_TEXT\n",
     u"TAG_START_TEXT[ ]Archive.TAG_END_TEXT\n"},
    {platform::FILE_ATTRIBUTE_READONLY, u"TAG_START_TEXT[X]Read only.TAG_END_TEXT\n",
     u"TAG_START_TEXT[ ]Read only.TAG_END_TEXT\n"},
    {platform::FILE_ATTRIBUTE_HIDDEN, u"TAG_START_TEXT[X]Hidden.TAG_END_TEXT\n",
     u"TAG_START_TEXT[ ]Hidden.TAG_END_TEXT\n"},
    {platform::FILE_ATTRIBUTE_COMPRESSED, u"TAG_START_TEXT[X]Compressed.TAG_END_TEXT\n",
     u"TAG_START_TEXT[ ]Compressed.TAG_END_TEXT\n"},
    {platform::FILE_ATTRIBUTE_ENCRYPTED, u"TAG_START_TEXT[X]Encrypted.TAG_END_TEXT\n",
     u"TAG_START_TEXT[ ]Encrypted.TAG_END_TEXT\n"},
    {platform::FILE_ATTRIBUTE_NORMAL, u"TAG_START_TEXT[X]Normal.TAG_END_TEXT\n",
     u"TAG_START_TEXT[ ]Normal. TAG_END_TEXT\n"},
    {platform::FILE_ATTRIBUTE_OFFLINE, u"TAG_START_TEXT[X]Offline.TAG_END_TEXT \n",
     u"TAG_START_TEXT[ ]Offline. TAG_END_TEXT\n"},
};

struct TimeRow {
  platform::FILETIME platform::WIN32_FILE_ATTRIBUTE_DATA::*time;
  std::u16string_view format;
};

constexpr TimeRow kTimeRows[] = {
    {&platform::WIN32_FILE_ATTRIBUTE_DATA::ftCreationTime,
     u"TAG_START_TEXTCreation Time: %d.%d.%d %d:%d:%dTAG_END_TEXT \n"},
    {&platform::WIN32_FILE_ATTRIBUTE_DATA::ftLastAccessTime,
     u"TAG_START_TEXTLast Access Time: %d.%d.%d %d:%d:%dTAG_END_TEXT \n"},
    {&platform::WIN32_FILE_ATTRIBUTE_DATA::ftLastWriteTime,
     u"TAG_START_TEXTLast Write Time: %d.%d.%d %d:%d:%dTAG_END_TEXT \n"},
};

// Appends the checklist line of every row, the set or the clear form, in row order.
bool AppendAttributeChecklist(ReportText& report, platform::DWORD attributes) {
  for (const AttributeRow& row : kFileAttributeRows) {
    if (!report.Append((attributes & row.bit) != 0 ? row.set_line : row.clear_line)) return false;
  }
  return true;
}

}  // namespace

bool AppendFileFacts(ReportText& report, const platform::WIN32_FILE_ATTRIBUTE_DATA& facts) {
  if (!report.Append(u"TAG_START_TITLEFile Attributes:TAG_END_TITLE\n") ||
      !AppendAttributeChecklist(report, facts.dwFileAttributes) ||
      !report.Append(u"TAG_START_TITLETime Stamp:TAG_END_TITLE\n")) {
    return false;
  }
  for (const TimeRow& row : kTimeRows) {
    // A time that cannot be converted shows as zeros.
    platform::SYSTEMTIME time{};
    (void)platform::FileTimeToSystemTime(facts.*row.time, time);
    if (!AppendLine(report, row.format, time.wYear, time.wMonth, time.wDay, time.wHour,
                    time.wMinute, time.wSecond)) {
      return false;
    }
  }
  return true;
}

bool FileInfoDumper::Open(const char16_t* path) { return TakeInputPath(path, path_, errors_); }

namespace {

// The report's text of the facts, held until the size makes it whole: a failed size leaves the
// area out.
class FileFactsText final : public FileFactsVisitor {
 public:
  explicit FileFactsText(ReportText& report) : report_(report) {}
  void OnAttributes(const platform::WIN32_FILE_ATTRIBUTE_DATA& facts) override {
    report_.Clear();
    AppendFileFacts(report_, facts);
  }
  void OnSize(std::int64_t size) override {
    AppendLine(report_, u"TAG_START_TEXTFile Size: %d bytesTAG_END_TEXT\n", size);
    whole_ = true;
  }
  [[nodiscard]] bool Whole() const { return whole_; }

 private:
  ReportText& report_;
  bool whole_ = false;
};

}  // namespace

std::optional<std::u16string_view> FileInfoDumper::Dump() {
  FileFactsText text(report_);
  // The size comes from the opened file, so a directory, which cannot be opened as a file, has
  // attributes but no size, as on Windows.
  ReadFileFacts(
      path_,
      [this](std::int64_t& size) {
        platform::File file;
        if (const platform::DWORD error = platform::OpenExistingForReading(path_, file);
            error != platform::ERROR_SUCCESS) {
          return error;
        }
        return platform::GetFileSizeEx(file, size);
      },
      text, errors_);
  if (!text.Whole()) return std::nullopt;
  errors_.ShowIfCut(report_);
  return report_.View();
}

}  // namespace tarvil
