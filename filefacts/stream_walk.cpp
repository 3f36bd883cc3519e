// The stream walk: the privilege, then the named records of the file's backup sequence.
#include "filefacts/stream_walk.h"

#include <vector>

#include "platform/backup_streams.h"

namespace tarvil {
namespace {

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

void EnableBackupPrivilege(ErrorReporter& errors) {
  platform::PrivilegeStep failed{};
  const platform::DWORD error = platform::EnableBackupPrivilege(failed);
  if (error == platform::ERROR_SUCCESS) return;
  for (const PrivilegeMessageRow& row : kPrivilegeMessageRows) {
    if (row.step == failed) errors.ShowError(row.format, error);
  }
}

void WalkStreams(const platform::File& file, StreamVisitor& visitor) {
  std::vector<platform::StreamRecord> records;
  // A file whose streams cannot be listed has none to show.
  (void)platform::ReadStreamRecords(file, records);
  for (const platform::StreamRecord& record : records) {
    // Only records that carry a name are streams of their own.
    if (record.name.empty()) continue;
    if (!visitor.OnStream(record.name, record.Size)) return;
  }
}

}  // namespace tarvil
