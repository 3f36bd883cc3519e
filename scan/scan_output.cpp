// ScanOutput: the buffer, cut at character boundaries, and the delivery of the file.
#include "scan/scan_output.h"

#include <algorithm>

#include "platform/console.h"

namespace tarvil {
namespace {

// The length of `bytes` without an incomplete UTF-8 sequence at its end.
std::size_t WholeCharacters(std::string_view bytes) {
  const std::size_t size = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(bytes[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? size - back : size;
  }
  return size;
}

}  // namespace

platform::DWORD ScanOutput::OpenFile(std::u16string_view file_name) {
  name_ = file_name;
  buffer_.reserve(kBufferSize);
  error_ = platform::ReplacingFile::Create(file_name, file_);
  return error_;
}

std::u16string ScanOutput::TemporaryName() const {
  if (!file_) return {};
  const std::u16string_view path = file_->TemporaryPath();
  const std::size_t separator = path.find_last_of(u"\\/");
  return std::u16string(separator == std::u16string_view::npos ? path : path.substr(separator + 1));
}

platform::DWORD ScanOutput::Write(std::string_view bytes) {
  while (error_ == platform::ERROR_SUCCESS && !bytes.empty()) {
    const std::size_t take = std::min(bytes.size(), kBufferSize - buffer_.size());
    buffer_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (buffer_.size() == kBufferSize) (void)Flush(false);
  }
  return error_;
}

platform::DWORD ScanOutput::Flush(bool everything) {
  if (error_ != platform::ERROR_SUCCESS) return error_;
  const std::size_t whole = everything ? buffer_.size() : WholeCharacters(buffer_);
  if (whole == 0) return error_;
  const std::string_view out(buffer_.data(), whole);
  error_ = file_ ? file_->Write(out.data(), out.size()) : platform::WriteStandardOutput(out);
  buffer_.erase(0, whole);
  return error_;
}

platform::DWORD ScanOutput::Finish() {
  if (Flush(true) != platform::ERROR_SUCCESS) {
    file_.reset();
    return error_;
  }
  if (file_) {
    error_ = file_->Commit();
    file_.reset();
  }
  return error_;
}

}  // namespace tarvil
