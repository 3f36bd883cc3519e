// Report output on every system: the encoding into the bounded buffer, and the ownership of a
// replacing file. Writing the bytes out, creating and renaming the file are the system's.
#include "platform/report_output.h"

#include <utility>

namespace platform {

DWORD StandardOutput::Buffer(std::u16string_view text) {
  // A write is due once the room left could not take even one more character.
  while (!text.empty() && !Failed()) {
    if (kBufferSize - buffered_ < Utf8Encoder::kLeastRoom) (void)Flush();
    buffered_ += encoder_.Encode(text, buffer_.get() + buffered_, kBufferSize - buffered_);
  }
  return error_;
}

DWORD StandardOutput::Flush() {
  if (buffered_ == 0 || Failed()) return error_;
  const std::string_view bytes(buffer_.get(), buffered_);
  error_ = destination_ != nullptr ? destination_->WriteBytes(bytes) : WriteToStandardOutput(bytes);
  buffered_ = 0;
  return error_;
}

DWORD StandardOutput::Finish() {
  if (Failed()) return error_;
  if (kBufferSize - buffered_ < 3) (void)Flush();
  if (Failed()) return error_;
  buffered_ += encoder_.Finish(buffer_.get() + buffered_);
  return Flush();
}

ReplacingFile::ReplacingFile(File file, std::u16string temporary_path, std::u16string final_path)
    : file_(std::move(file)),
      temporary_path_(std::move(temporary_path)),
      final_path_(std::move(final_path)) {}

ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept
    : file_(std::move(other.file_)),
      temporary_path_(std::move(other.temporary_path_)),
      final_path_(std::move(other.final_path_)) {
  other.temporary_path_.clear();
}

ReplacingFile& ReplacingFile::operator=(ReplacingFile&& other) noexcept {
  if (this != &other) {
    Discard();
    file_ = std::move(other.file_);
    temporary_path_ = std::move(other.temporary_path_);
    final_path_ = std::move(other.final_path_);
    other.temporary_path_.clear();
  }
  return *this;
}

ReplacingFile::~ReplacingFile() { Discard(); }

}  // namespace platform
