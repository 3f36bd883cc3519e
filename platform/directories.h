// Directories: listing one (FindFirstFileW, FindNextFileW), joining a name to it, and the
// identity of a directory, by which a walk that follows links visits each one once.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win_error.h"
#include "platform/win_types.h"

namespace platform {

// One entry of a listing: the fields of Windows' record that a walk needs. The attributes say
// what the entry itself is, a link not followed: FILE_ATTRIBUTE_DIRECTORY for a directory,
// FILE_ATTRIBUTE_REPARSE_POINT for a symbolic link (with FILE_ATTRIBUTE_DIRECTORY too where the
// system says it stands for a directory), FILE_ATTRIBUTE_DEVICE for anything that is neither a
// regular file nor one of those (a FIFO, a socket, a device); a regular file has none of them.
struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes = 0;
  DWORD nFileSizeHigh = 0;
  DWORD nFileSizeLow = 0;
  std::u16string cFileName;  // the entry's own name, in program text
};

// Whether a listing must give the sizes of its regular files. Windows gives them with every
// entry; Linux has to ask for each file on its own, which costs more than the listing itself.
enum class FindSizes { kWanted, kNotWanted };

// Owns one open listing and closes it when destroyed; moves, never copies.
class FindHandle {
 public:
  FindHandle() = default;
  FindHandle(FindHandle&& other) noexcept : handle_(other.handle_), sizes_(other.sizes_) {
    other.handle_ = kNone;
  }
  FindHandle& operator=(FindHandle&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.handle_;
      sizes_ = other.sizes_;
      other.handle_ = kNone;
    }
    return *this;
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  ~FindHandle() { Close(); }

  [[nodiscard]] bool Valid() const { return handle_ != kNone; }
  void Close();

  // Whether the listing gives sizes (FindFirstFileW's choice, kept for FindNextFileW).
  [[nodiscard]] FindSizes Sizes() const { return sizes_; }
  void SetSizes(FindSizes sizes) { sizes_ = sizes; }

  // The system's own handle, for the implementation of platform/.
  [[nodiscard]] std::intptr_t Native() const { return handle_; }
  static FindHandle FromNative(std::intptr_t handle) {
    FindHandle find;
    find.handle_ = handle;
    return find;
  }

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;
  FindSizes sizes_ = FindSizes::kWanted;
};

// Opens the listing of `directory` and gives its first entry ("." and ".." are never given).
// ERROR_NO_MORE_FILES for an empty directory, with `handle` closed. Without kWanted a size may
// be given as 0.
[[nodiscard]] DWORD FindFirstFileW(std::u16string_view directory, FindSizes sizes,
                                   FindHandle& handle, WIN32_FIND_DATAW& data);

// The next entry of the listing; ERROR_NO_MORE_FILES after the last one.
[[nodiscard]] DWORD FindNextFileW(FindHandle& handle, WIN32_FIND_DATAW& data);

// What `path` leads to, links followed, as a listing's entry would say it (see WIN32_FIND_DATAW):
// FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DEVICE for anything that is neither a regular file
// nor a directory, FILE_ATTRIBUTE_NORMAL for a regular file, whose size it gives too. The name
// is left as it was. For a walk that follows a link it found.
[[nodiscard]] DWORD FindLinkTarget(std::u16string_view path, WIN32_FIND_DATAW& data);

// What tells two directories apart on one machine: the volume and the file's number on it.
struct FileIdentity {
  ULONGLONG volume = 0;
  ULONGLONG index = 0;
  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of what `path` names, links followed.
[[nodiscard]] DWORD GetFileIdentity(std::u16string_view path, FileIdentity& identity);

// `name` inside `directory`, with the system's separator unless `directory` already ends in one
// (or, on Windows, names a drive as "C:"); `name` alone when `directory` is empty.
[[nodiscard]] std::u16string JoinPath(std::u16string_view directory, std::u16string_view name);

}  // namespace platform
