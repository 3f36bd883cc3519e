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

}  // namespace

bool StreamDumper::Open(const char16_t* path) {
  file_ = platform::File();
  path_.clear();
  report_.Clear();
  return TakeInputPath(path, path_, errors_);
}

std::u16string_view StreamDumper::Dump() {
  // Listing a file's extended attributes needs only read access to it, so there is no backup
  // privilege to enable first. A file that cannot be opened is listed as having no streams.
  if (platform::OpenExistingForReading(path_, file_) == platform::ERROR_SUCCESS) WalkStreams();
  if (report_.Empty()) {
    report_.Append(kStreamTitle);
    report_.Append(u"TAG_START_TEXTNo Stream Found.TAG_END_TEXT\n");
  }
  errors_.ShowIfCut(report_);
  return report_.View();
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
  // The title is repeated before every stream. The name is shown whole: on this platform it
  // carries no ":type" suffix, and a colon inside it is part of the name.
  if (!report_.Append(kStreamTitle)) return false;
  return AppendLine(report_, u"TAG_START_TEXT%s (%d byte.) TAG_END_TEXT\n", Name(name), size);
}

}  // namespace tarvil
