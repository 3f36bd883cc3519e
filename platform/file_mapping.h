// Files and read-only mappings: the owner of a descriptor, opening by path, and a mapped file view.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/byte_view.h"
#include "platform/win_error.h"

namespace platform {

// Owns one file descriptor and closes it when destroyed.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  [[nodiscard]] int Get() const { return fd_; }
  [[nodiscard]] bool Valid() const { return fd_ >= 0; }
  // Closes the descriptor now; 0, or the errno of a close that reported an error.
  [[nodiscard]] int Close();

 private:
  int fd_ = -1;
};

struct FileOpenResult {
  UniqueFd file;
  DWORD error = ERROR_SUCCESS;  // set when `file` is not valid
};

// Opens an existing file for reading by its program path (UTF-16, converted as file names are).
// Anything that is not a regular file (a directory, a FIFO, a device, a socket) fails with
// ERROR_ACCESS_DENIED, as a directory does on Windows, so no reader blocks on a pipe or reads a
// device without end. The open itself never blocks.
[[nodiscard]] FileOpenResult OpenExistingForReading(std::u16string_view path);

// Creates or replaces a file for writing, mode 0666 less the umask.
[[nodiscard]] FileOpenResult CreateAlways(std::u16string_view path);

// Writes all of `bytes`; false when the write fails or comes up short.
[[nodiscard]] bool WriteAll(const UniqueFd& file, const void* bytes, std::uint64_t length);

// The size of an open file in bytes, or none when it cannot be read.
[[nodiscard]] std::optional<std::uint64_t> FileSize(const UniqueFd& file);

// A read-only view of a whole file. The bytes are read on demand with pread through a small
// block cache, never through a shared mapping: a file that shrinks while it is examined then
// reads as zero bytes past its new end instead of raising SIGBUS.
class FileMapping {
 public:
  // Maps the file behind `file` (which it duplicates, so the caller may close its own). An empty
  // file cannot be mapped (ERROR_FILE_INVALID), as on Windows.
  [[nodiscard]] static std::optional<FileMapping> Map(const UniqueFd& file, DWORD& error);

  FileMapping(FileMapping&&) noexcept;
  FileMapping& operator=(FileMapping&&) noexcept;
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;
  ~FileMapping();

  // The whole file as it was when mapped; valid while this mapping lives.
  [[nodiscard]] ByteView Bytes() const;

 private:
  class BlockCache;
  explicit FileMapping(std::unique_ptr<BlockCache> cache);
  std::unique_ptr<BlockCache> cache_;
};

}  // namespace platform
