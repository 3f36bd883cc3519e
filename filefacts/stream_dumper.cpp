// StreamDumper: the report view of the stream walk, or "No Stream Found.".
#include "filefacts/stream_dumper.h"

#include "filefacts/stream_walk.h"
#include "job/contract/input_path.h"
#include "platform/backup_streams.h"

namespace tarvil {

namespace {

constexpr std::u16string_view kStreamTitle =
    u"TAG_START_TITLEStream (ADS) Information:TAG_END_TITLE\n";

// The title line, then the stream's line with its whole name, for each stream; it stops once
// the text is cut.
class StreamText final : public StreamVisitor {
 public:
  explicit StreamText(ReportText& report) : report_(report) {}
  bool OnStream(std::u16string_view name, std::uint64_t size) override {
    // The title is repeated before every stream.
    if (!report_.Append(kStreamTitle)) return false;
    return AppendLine(report_, u"TAG_START_TEXT%s (%d byte.) TAG_END_TEXT\n", Name(name), size);
  }

 private:
  ReportText& report_;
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
  EnableBackupPrivilege(errors_);
  if (platform::OpenForBackup(path_, file_) == platform::ERROR_SUCCESS) {
    StreamText text(report_);
    WalkStreams(file_, text);
  }
  if (report_.Empty()) {
    report_.Append(kStreamTitle);
    report_.Append(u"TAG_START_TEXTNo Stream Found.TAG_END_TEXT\n");
  }
  errors_.ShowIfCut(report_);
  return report_.View();
}

}  // namespace tarvil
