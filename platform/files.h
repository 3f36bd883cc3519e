// Files by path: the owner of an open file, opening, creating, reading and writing.
//
// Every fallible call in platform/ returns the Windows error code of its failure as a DWORD,
// ERROR_SUCCESS when it worked, and hands out what it produces through a reference argument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/win_error.h"
#include "platform/win_types.h"

namespace platform {

// Owns one open file and closes it when destroyed; moves, never copies.
class File {
 public:
  File() = default;
  File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      (void)Close();
      handle_ = other.handle_;
      other.handle_ = kNone;
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { (void)Close(); }

  [[nodiscard]] bool Valid() const { return handle_ != kNone; }
  // Closes the file now; the code of a close that reported an error (a write that failed late).
  DWORD Close();

  // The system's own handle (a descriptor or a HANDLE), for the implementation of platform/.
  [[nodiscard]] std::intptr_t Native() const { return handle_; }
  static File FromNative(std::intptr_t handle) {
    File file;
    file.handle_ = handle;
    return file;
  }

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;
};

// Opens an existing file for reading by its program path. Anything that is not a regular file
// (a directory, a FIFO, a device, a socket), and a file the system makes up as it is read (of
// /proc or /sys), fails with ERROR_ACCESS_DENIED, as a directory does on Windows, so that no
// reader blocks on a pipe or reads a device without end. The open itself never blocks.
[[nodiscard]] DWORD OpenExistingForReading(std::u16string_view path, File& file);
// As above, and the file's size in bytes when it was opened, as GetFileSizeEx gives it then
// (taken from the open's own check where the system has one: no call of its own); -1 when the
// file is open but the system could not tell its size, which GetFileSizeEx then explains.
[[nodiscard]] DWORD OpenExistingForReading(std::u16string_view path, File& file,
                                           std::int64_t& size);

// Opens an existing file, pipe or device for reading front to back (a list of paths, which may
// come from a pipe); only a directory is refused, with ERROR_ACCESS_DENIED. The open of a pipe
// waits for its writer.
[[nodiscard]] DWORD OpenStreamForReading(std::u16string_view path, File& file);

// Creates a new file for reading and writing in the system's folder for temporary files, under
// a name no one else uses, removed when it is closed (or, where the system has that, never
// given a name at all).
[[nodiscard]] DWORD CreateTemporaryFile(File& file);

// Creates or replaces a file for writing, mode 0666 less the umask (for the fuzz harness; report
// files go through ReplacingFile).
[[nodiscard]] DWORD CreateAlways(std::u16string_view path, File& file);

// Writes all of `bytes`.
[[nodiscard]] DWORD WriteAll(const File& file, const void* bytes, std::uint64_t length);

// Writes all of `bytes` at `offset`; the file's own position is neither used nor kept.
[[nodiscard]] DWORD WriteAt(const File& file, std::uint64_t offset, const void* bytes,
                            std::size_t length);

// The size of an open file in bytes.
[[nodiscard]] DWORD GetFileSizeEx(const File& file, std::int64_t& size);

// Reads up to `size` bytes at `offset` into `buffer`; `read` says how many came, fewer at the end
// of the file (0 past it).
DWORD ReadAt(const File& file, std::uint64_t offset, std::uint8_t* buffer, std::size_t size,
             std::size_t& read);

// Reads the next bytes of `file` into `buffer`, up to `size` of them; 0 bytes at the end.
DWORD ReadSome(const File& file, std::uint8_t* buffer, std::size_t size, std::size_t& read);

// Tells the system that `file` will be read once from start to end, so it reads ahead.
void AdviseSequential(const File& file);

}  // namespace platform
