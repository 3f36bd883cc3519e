// Delivery: UTF-8 for the console, UTF-16LE for the files, written through the platform layer.
#include "report/report_delivery.h"

namespace tarvil {
namespace {

constexpr std::size_t kFileBuffer = std::size_t{64} * 1024;
constexpr std::string_view kUtf16LeByteOrderMark = "\xFF\xFE";

}  // namespace

FileDelivery::FileDelivery(std::u16string_view file_name, bool byte_order_mark)
    : error_(platform::ReplacingFile::Create(file_name, file_)) {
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
  if (bytes_.size() >= kFileBuffer) WriteBuffered();
}

void FileDelivery::WriteBuffered() {
  if (Failed() || bytes_.empty()) return;
  error_ = file_->Write(bytes_.data(), bytes_.size());
  if (Failed()) file_.reset();
  bytes_.clear();
}

platform::DWORD FileDelivery::Finish() {
  WriteBuffered();
  if (!Failed()) error_ = file_->Commit();
  // Whatever failed, the temporary file is gone with `file_`.
  if (Failed()) file_.reset();
  return error_;
}

}  // namespace tarvil
