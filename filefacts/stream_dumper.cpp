// StreamDumper: the named streams of the file, each with its size, or "No Stream Found.".
#include "filefacts/stream_dumper.h"

#include <utility>
#include <vector>

#include "job/contract/input_path.h"
#include "platform/backup_streams.h"

namespace tarvil {

namespace {

constexpr std::u16string_view kStreamTitle =
    u"TAG_START_TITLEStream (ADS) Information:TAG_END_TITLE\n";

struct PrivilegeMessageRow {
  platform::PrivilegeStep step;
  std::u16string_view format;
};

// The message of each step of enabling the backup privilege, with the step's code.
constexpr PrivilegeMessageRow kPrivilegeMessageRows[] = {
    {platform::PrivilegeStep::kOpenProcessToken, u"Open Process Token failed, code: %d"},
    {platform::PrivilegeStep::kLookupPrivilege, u"Lookup Privilege failed, code: %d"},
    {platform::PrivilegeStep::kAdjustPrivilege, u"Adjust Privilege failed, code: %d"},
};

}  // namespace

bool StreamDumper::Open(const char16_t* path) {
  file_ = platform::File();
  path_.clear();
  report_.Clear();
  return TakeInputPath(path, path_, errors_);
}

std::u16string_view StreamDumper::Dump() {
  // The walk runs whether or not the privilege could be enabled: it then shows what the account
  // may read. A file that cannot be opened is listed as having no streams.
  EnablePrivilege();
  if (platform::OpenForBackup(path_, file_) == platform::ERROR_SUCCESS) WalkStreams();
  if (report_.Empty()) {
    report_.Append(kStreamTitle);
    report_.Append(u"TAG_START_TEXTNo Stream Found.TAG_END_TEXT\n");
  }
  errors_.ShowIfCut(report_);
  return report_.View();
}

void StreamDumper::EnablePrivilege() {
  platform::PrivilegeStep failed{};
  const platform::DWORD error = platform::EnableBackupPrivilege(failed);
  if (error == platform::ERROR_SUCCESS) return;
  for (const PrivilegeMessageRow& row : kPrivilegeMessageRows) {
    if (row.step == failed) errors_.ShowError(row.format, error);
  }
}

bool StreamDumper::WalkStreams() {
  std::vector<platform::StreamRecord> records;
  // A file whose streams cannot be listed has none to show.
  (void)platform::ReadStreamRecords(file_, records);
  for (const platform::StreamRecord& record : records) {
    // Only records that carry a name are streams of their own.
    if (record.name.empty()) continue;
    if (!ListStream(record.name, record.Size)) return false;
  }
  return true;
}

bool StreamDumper::ListStream(std::u16string_view name, std::uint64_t size) {
  // The title is repeated before every stream. The name is the stream's own, without the colons
  // and the type of the system's form.
  if (!report_.Append(kStreamTitle)) return false;
  return AppendLine(report_, u"TAG_START_TEXT%s (%d byte.) TAG_END_TEXT\n", Name(name), size);
}

}  // namespace tarvil
