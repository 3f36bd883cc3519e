// Delivery: UTF-8 for the console, UTF-16LE for the files, written through the platform layer.
#include "report/report_delivery.h"

namespace tarvil {
namespace {

constexpr std::size_t kFileBuffer = std::size_t{64} * 1024;
constexpr std::string_view kUtf16LeByteOrderMark = "\xFF\xFE";

}  // namespace

bool ConsoleDelivery::Finish(platform::DWORD& error) {
  if (output_.Finish()) return true;
  error = output_.Error();
  return false;
}

FileDelivery::FileDelivery(std::u16string_view file_name, bool byte_order_mark)
    : file_(platform::ReplacingFile::Create(file_name, error_)) {
  if (byte_order_mark) bytes_.append(kUtf16LeByteOrderMark);
}

void FileDelivery::Write(std::u16string_view text) {
  if (Failed()) return;
  std::size_t at = bytes_.size();
  bytes_.resize(at + 2 * text.size());
  for (const char16_t unit : text) {
    bytes_[at++] = static_cast<char>(unit & 0xFFu);
    bytes_[at++] = static_cast<char>(unit >> 8);
  }
  if (bytes_.size() >= kFileBuffer) Flush();
}

void FileDelivery::Flush() {
  if (Failed() || bytes_.empty()) return;
  if (!file_->Write(bytes_.data(), bytes_.size(), error_)) file_.reset();
  bytes_.clear();
}

bool FileDelivery::Finish(platform::DWORD& error) {
  Flush();
  if (!Failed() && !file_->Commit(error_)) file_.reset();
  // Whatever failed, the temporary file is gone with `file_`.
  error = error_;
  return !Failed();
}

bool StringDelivery::Finish(platform::DWORD& error) {
  error = platform::ERROR_SUCCESS;
  return true;
}

}  // namespace tarvil
