// Files on Linux: descriptors, open, create, temporary files, positioned and sequential reads,
// whole and positioned writes.
#include "platform/files.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/code_page.h"
#include "platform/file_mapping.h"
#include "platform/posix/errno_codes.h"
#include "platform/posix/whole_writes.h"

namespace platform {

DWORD File::Close() {
  if (handle_ == kNone) return ERROR_SUCCESS;
  const int fd = static_cast<int>(handle_);
  handle_ = kNone;
  // The descriptor is gone even when close reports EINTR, so it is never closed twice.
  return ::close(fd) == 0 || errno == EINTR ? ERROR_SUCCESS : ErrorFromErrno(errno);
}

namespace {

int Descriptor(const File& file) { return static_cast<int>(file.Native()); }

// File systems whose regular files the kernel makes up as they are read: their size says nothing
// of what a read yields (/proc/self/pagemap reports 0 bytes and yields 256 GiB, /proc/kcore
// reports 128 TiB), and a read may wait for events. Such a file is no file of bytes to examine.
constexpr std::uint32_t kGeneratedFileSystems[] = {
    PROC_SUPER_MAGIC, SYSFS_MAGIC,        DEBUGFS_MAGIC,       TRACEFS_MAGIC,
    SECURITYFS_MAGIC, CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, 0x62656570,  // configfs
};

bool OnGeneratedFileSystem(int fd) {
  struct statfs system {};
  if (::fstatfs(fd, &system) != 0) return false;
  for (const std::uint32_t type : kGeneratedFileSystems) {
    if (static_cast<std::uint32_t>(system.f_type) == type) return true;
  }
  return false;
}

}  // namespace

DWORD OpenExistingForReading(std::u16string_view path, File& file) {
  std::int64_t size = 0;
  return OpenExistingForReading(path, file, size);
}

DWORD OpenExistingForReading(std::u16string_view path, File& file, std::int64_t& size) {
  file = File();
  const std::string native = WideCharToMultiByte(CP_ACP, path);
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it is refused below anyway.
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return ErrorFromPathErrno(errno, native);
  File opened = File::FromNative(fd);
  struct stat status {};
  if (::fstat(fd, &status) != 0) return ErrorFromErrno(errno);
  // The generated file systems have no device of their own (their device numbers are the
  // kernel's anonymous ones, of major 0): a file on a disk's file system needs no second look,
  // which on ext4 costs a count over every processor's free blocks.
  if (!S_ISREG(status.st_mode) || (major(status.st_dev) == 0 && OnGeneratedFileSystem(fd))) {
    return ERROR_ACCESS_DENIED;
  }
  // F_SETFL sets only the status flags, of which the open gave O_NONBLOCK alone.
  (void)::fcntl(fd, F_SETFL, 0);
  size = static_cast<std::int64_t>(status.st_size);
  file = std::move(opened);
  return ERROR_SUCCESS;
}

DWORD OpenStreamForReading(std::u16string_view path, File& file) {
  file = File();
  const std::string native = WideCharToMultiByte(CP_ACP, path);
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return ErrorFromPathErrno(errno, native);
  File opened = File::FromNative(fd);
  struct stat status {};
  if (::fstat(fd, &status) != 0) return ErrorFromErrno(errno);
  if (S_ISDIR(status.st_mode)) return ERROR_ACCESS_DENIED;
  file = std::move(opened);
  return ERROR_SUCCESS;
}

DWORD CreateTemporaryFile(File& file) {
  file = File();
  // TMPDIR is where the user keeps temporary files, as for every other tool here.
  const char* configured = ::getenv("TMPDIR");
  const std::string directory =
      configured != nullptr && configured[0] != '\0' ? configured : "/tmp";
  // A file with no name at all: nothing is left behind, whatever ends the process.
  int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a new name, removed at once.
    std::string name = directory + "/.tarvil-scan-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) (void)::unlink(name.c_str());
  }
  if (fd < 0) return ErrorFromPathErrno(errno, directory);
  file = File::FromNative(fd);
  return ERROR_SUCCESS;
}

DWORD CreateAlways(std::u16string_view path, File& file) {
  file = File();
  const std::string native = WideCharToMultiByte(CP_ACP, path);
  const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return ErrorFromPathErrno(errno, native);
  file = File::FromNative(fd);
  return ERROR_SUCCESS;
}

DWORD WriteAll(const File& file, const void* bytes, std::uint64_t length) {
  return WriteWhole(Descriptor(file), bytes, length);
}

DWORD WriteAt(const File& file, std::uint64_t offset, const void* bytes, std::size_t length) {
  const auto* next = static_cast<const char*>(bytes);
  while (length > 0) {
    const ssize_t written =
        ::pwrite(Descriptor(file), next, std::min<std::size_t>(length, 1u << 30),
                 static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return ErrorFromErrno(errno);
    if (written == 0) return ERROR_WRITE_FAULT;
    next += written;
    length -= static_cast<std::size_t>(written);
    offset += static_cast<std::uint64_t>(written);
  }
  return ERROR_SUCCESS;
}

DWORD GetFileSizeEx(const File& file, std::int64_t& size) {
  struct stat status {};
  if (::fstat(Descriptor(file), &status) != 0) return ErrorFromErrno(errno);
  size = static_cast<std::int64_t>(status.st_size);
  return ERROR_SUCCESS;
}

DWORD ReadAt(const File& file, std::uint64_t offset, std::uint8_t* buffer, std::size_t size,
             std::size_t& read) {
  read = 0;
  while (read < size) {
    const ssize_t got =
        ::pread(Descriptor(file), buffer + read, size - read, static_cast<off_t>(offset + read));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ErrorFromErrno(errno);
    if (got == 0) break;  // the end of the file
    read += static_cast<std::size_t>(got);
  }
  return ERROR_SUCCESS;
}

DWORD ReadSome(const File& file, std::uint8_t* buffer, std::size_t size, std::size_t& read) {
  read = 0;
  for (;;) {
    const ssize_t got = ::read(Descriptor(file), buffer, size);
    if (got >= 0) {
      read = static_cast<std::size_t>(got);
      return ERROR_SUCCESS;
    }
    if (errno != EINTR) return ErrorFromErrno(errno);
  }
}

DWORD DuplicateFile(const File& file, File& copy) {
  copy = File();
  const int fd = ::fcntl(Descriptor(file), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return ErrorFromErrno(errno);
  copy = File::FromNative(fd);
  return ERROR_SUCCESS;
}

void AdviseSequential(const File& file) {
  (void)::posix_fadvise(Descriptor(file), 0, 0, POSIX_FADV_SEQUENTIAL);
}

}  // namespace platform
