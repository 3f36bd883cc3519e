// Where a finished report goes: standard output, or a file that replaces its name when whole.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/win_error.h"
#include "platform/win_types.h"

namespace platform {

// Where encoded standard output goes in place of the process's own: for tests and the fuzz
// harness, which see the bytes exactly as they would be written.
class ByteDestination {
 public:
  ByteDestination() = default;
  ByteDestination(const ByteDestination&) = delete;
  ByteDestination& operator=(const ByteDestination&) = delete;
  virtual DWORD WriteBytes(std::string_view bytes) = 0;

 protected:
  ~ByteDestination() = default;
};

// Standard output for report text: encoded as the console shows it (UTF-8 here) straight into
// a bounded buffer, which is written out whenever it fills.
class StandardOutput {
 public:
  StandardOutput() = default;
  // The same encoding and buffer, written to `destination` instead.
  explicit StandardOutput(ByteDestination& destination) : destination_(&destination) {}
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  // Encodes and buffers `text`. Once a write has failed nothing more is written, and this and
  // every later call give the failure's code: ERROR_BROKEN_PIPE when the reader has gone.
  DWORD Write(std::u16string_view text);
  // Writes out what is buffered now, as before a message on a stream the report may share.
  DWORD Flush();
  // Writes out what is buffered; the code of the first failure of the whole report.
  [[nodiscard]] DWORD Finish();
  [[nodiscard]] bool Failed() const { return error_ != ERROR_SUCCESS; }

  static constexpr std::size_t kBufferSize = std::size_t{64} * 1024;

 private:
  // Encodes `text` into the buffer, writing it out whenever it fills.
  DWORD Buffer(std::u16string_view text);
  // Writes `bytes` to the process's standard output (system-specific).
  static DWORD WriteToStandardOutput(std::string_view bytes);

  ByteDestination* destination_ = nullptr;
  Utf8Encoder encoder_;
  std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
  std::size_t buffered_ = 0;
  DWORD error_ = ERROR_SUCCESS;
};

// A report file that is written under a temporary name in the directory of `name` (created
// new, mode 0666 less the umask) and renamed over `name` when it is whole. Whatever `name` was
// (a planted symbolic link included) is replaced, nothing is ever written through a link, and a
// reader sees either the old file or the whole new one. Until Commit succeeds the temporary file
// is removed again when this is destroyed, so a failed report leaves nothing behind.
class ReplacingFile {
 public:
  [[nodiscard]] static DWORD Create(std::u16string_view name, std::optional<ReplacingFile>& file);

  ReplacingFile(ReplacingFile&& other) noexcept;
  ReplacingFile& operator=(ReplacingFile&& other) noexcept;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();

  // Writes all of `bytes`.
  [[nodiscard]] DWORD Write(const void* bytes, std::size_t length);
  // Closes the file and puts it in place of `name`.
  [[nodiscard]] DWORD Commit();
  // The temporary name the file has until Commit.
  [[nodiscard]] std::u16string_view TemporaryPath() const { return temporary_path_; }

 private:
  ReplacingFile(File file, std::u16string temporary_path, std::u16string final_path);
  void Discard();

  File file_;
  std::u16string temporary_path_;  // empty once committed or discarded
  std::u16string final_path_;
};

}  // namespace platform
