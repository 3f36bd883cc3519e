// Where a finished report goes: standard output, or a file that replaces its name when whole.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/code_page.h"
#include "platform/file_mapping.h"
#include "platform/win_error.h"
#include "platform/win_types.h"

namespace platform {

// Standard output for report text: encoded as the console shows it (UTF-8 here) and written
// through a bounded buffer as it comes.
class StandardOutput {
 public:
  StandardOutput() = default;
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  // Encodes and buffers `text`; false once a write has failed, and nothing is written after it.
  bool Write(std::u16string_view text);
  // Writes out what is buffered; false when the report could not be written whole.
  [[nodiscard]] bool Finish();
  // The Windows code of the failure; ERROR_BROKEN_PIPE when the reader has gone.
  [[nodiscard]] DWORD Error() const { return error_; }
  [[nodiscard]] bool Failed() const { return error_ != ERROR_SUCCESS; }

 private:
  bool Flush();

  Utf8Encoder encoder_;
  std::string bytes_;
  DWORD error_ = ERROR_SUCCESS;
};

// A report file that is written under a temporary name in the directory of `name` (created
// new, mode 0666 less the umask) and renamed over `name` when it is whole. Whatever `name` was
// (a planted symbolic link included) is replaced, nothing is ever written through a link, and a
// reader sees either the old file or the whole new one. Until Commit succeeds the temporary file
// is removed again when this is destroyed, so a failed report leaves nothing behind.
class ReplacingFile {
 public:
  [[nodiscard]] static std::optional<ReplacingFile> Create(std::u16string_view name, DWORD& error);

  ReplacingFile(ReplacingFile&& other) noexcept;
  ReplacingFile& operator=(ReplacingFile&& other) noexcept;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();

  // Writes all of `bytes`; false, with the code in `error`, when that fails.
  [[nodiscard]] bool Write(const void* bytes, std::size_t length, DWORD& error);
  // Closes the file and puts it in place of `name`; false, with the code, when that fails.
  [[nodiscard]] bool Commit(DWORD& error);

 private:
  ReplacingFile(UniqueFd file, std::string temporary_path, std::string final_path);
  void Discard();

  UniqueFd file_;
  std::string temporary_path_;  // empty once committed or discarded
  std::string final_path_;
};

}  // namespace platform
