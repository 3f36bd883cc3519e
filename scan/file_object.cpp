// WriteFileObject in its first form, which the batch is built and tested against: the file's
// path, size and digest, or the code of the error that kept it from being opened.
#include "scan/file_object.h"

#include <rapidjson/writer.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "filefacts/md5_digest.h"
#include "filefacts/read_ahead.h"
#include "platform/byte_view.h"
#include "platform/files.h"

namespace tarvil {
namespace {

constexpr int kSchemaVersion = 1;

// RapidJSON's output stream over the sink, in pieces of a few KiB.
class SinkStream {
 public:
  using Ch = char;
  explicit SinkStream(JsonByteSink& sink) : sink_(sink) {}
  void Put(char c) {
    buffer_[count_++] = c;
    if (count_ == buffer_.size()) Flush();
  }
  void Flush() {
    if (count_ > 0) sink_.Write(std::string_view(buffer_.data(), count_));
    count_ = 0;
  }

 private:
  JsonByteSink& sink_;
  std::array<char, 4096> buffer_{};
  std::size_t count_ = 0;
};

// UTF-8 of program text; a unit that is no whole character becomes U+FFFD, so every line stays
// valid UTF-8.
std::string Utf8(std::u16string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t value = text[i];
    if (value >= 0xD800 && value <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      value = 0x10000 + ((value - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (value >= 0xD800 && value <= 0xDFFF) {
      value = 0xFFFD;
    }
    if (value < 0x80) {
      bytes.push_back(static_cast<char>(value));
    } else if (value < 0x800) {
      bytes.push_back(static_cast<char>(0xC0 | (value >> 6)));
      bytes.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
      bytes.push_back(static_cast<char>(0xE0 | (value >> 12)));
      bytes.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
      bytes.push_back(static_cast<char>(0xF0 | (value >> 18)));
      bytes.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
  }
  return bytes;
}

// "MZ" at the start and "PE\0\0" at e_lfanew, within the file's front.
bool IsPeImage(platform::ByteView front) {
  if (front.U16(0) != 0x5A4D) return false;
  const std::uint64_t nt_offset = front.U32(0x3C);
  return front.Contains(nt_offset, 4) && front.U32(nt_offset) == 0x00004550;
}

}  // namespace

ScanOutcome WriteFileObject(const ScanRequest& request, JsonByteSink& out) {
  ScanOutcome outcome;
  platform::File file;
  const platform::DWORD error = platform::OpenExistingForReading(request.path, file);
  std::int64_t size = 0;
  std::string digest;
  if (error == platform::ERROR_SUCCESS) {
    // No more than the size the file had when opened is read.
    (void)platform::GetFileSizeEx(file, size);
    ReadAhead reader(file, static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0)));
    std::span<const std::uint8_t> piece = reader.Next();
    if (request.only_pe_images && !IsPeImage(platform::ByteView(piece.data(), piece.size()))) {
      outcome.bytes_read = piece.size();
      return outcome;
    }
    Md5Digest md5;
    for (; !piece.empty(); piece = reader.Next()) {
      md5.Update(piece.data(), static_cast<std::uint32_t>(piece.size()));
      outcome.bytes_read += piece.size();
    }
    std::array<std::uint8_t, 16> value{};
    md5.Final(value);
    static constexpr char kHex[] = "0123456789abcdef";
    for (const std::uint8_t byte : value) {
      digest.push_back(kHex[byte >> 4]);
      digest.push_back(kHex[byte & 0xF]);
    }
  }
  SinkStream stream(out);
  rapidjson::Writer<SinkStream> writer(stream);
  writer.StartObject();
  writer.Key("schema_version");
  writer.Int(kSchemaVersion);
  writer.Key("path");
  const std::string path = Utf8(request.shown_path);
  writer.String(path.data(), static_cast<rapidjson::SizeType>(path.size()));
  if (error == platform::ERROR_SUCCESS) {
    writer.Key("size");
    writer.Int64(size);
    writer.Key("md5");
    writer.String(digest.data(), static_cast<rapidjson::SizeType>(digest.size()));
  } else {
    writer.Key("error");
    writer.StartObject();
    writer.Key("code");
    writer.Uint(error);
    writer.EndObject();
  }
  writer.EndObject();
  stream.Flush();
  outcome.written = true;
  return outcome;
}

}  // namespace tarvil
