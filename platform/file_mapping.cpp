// Files and read-only mappings on Linux: open, create, size, and the pread block cache.
#include "platform/file_mapping.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/code_page.h"

namespace platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

int UniqueFd::Close() {
  if (fd_ < 0) return 0;
  const int fd = fd_;
  fd_ = -1;
  // The descriptor is gone even when close reports EINTR, so it is never closed twice.
  return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

FileOpenResult OpenExistingForReading(std::u16string_view path) {
  FileOpenResult result;
  const std::string native = WideCharToMultiByte(CP_ACP, path);
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it is refused below anyway.
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    result.error = ErrorFromPathErrno(errno, native);
    return result;
  }
  UniqueFd file(fd);
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0) {
    result.error = ErrorFromErrno(errno);
    return result;
  }
  if (!S_ISREG(status.st_mode)) {
    result.error = ERROR_ACCESS_DENIED;
    return result;
  }
  const int flags = ::fcntl(file.Get(), F_GETFL);
  if (flags >= 0) (void)::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK);
  result.file = std::move(file);
  return result;
}

FileOpenResult CreateAlways(std::u16string_view path) {
  FileOpenResult result;
  const std::string native = WideCharToMultiByte(CP_ACP, path);
  const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    result.error = ErrorFromPathErrno(errno, native);
    return result;
  }
  result.file = UniqueFd(fd);
  return result;
}

bool WriteAll(const UniqueFd& file, const void* bytes, std::uint64_t length) {
  const auto* next = static_cast<const char*>(bytes);
  while (length > 0) {
    const ssize_t written = ::write(
        file.Get(), next, static_cast<std::size_t>(std::min<std::uint64_t>(length, 1u << 30)));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    next += written;
    length -= static_cast<std::uint64_t>(written);
  }
  return true;
}

std::optional<std::uint64_t> FileSize(const UniqueFd& file) {
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0 || status.st_size < 0) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size);
}

// A direct-mapped cache of file blocks. The examined structures are small and mostly close
// together, so a few blocks serve whole walks; a miss costs one pread.
class FileMapping::BlockCache final : public ByteSource {
 public:
  // A file of fewer blocks than slots gets a slot per block, so small files cost little.
  BlockCache(UniqueFd file, std::uint64_t size)
      : file_(std::move(file)),
        size_(size),
        slot_count_(static_cast<std::size_t>(
            std::min<std::uint64_t>(kSlots, (size + kBlockSize - 1) / kBlockSize))),
        // Left uninitialized: a slot is written whole before it is read, so memory that is
        // never used is never touched.
        blocks_(std::make_unique_for_overwrite<std::uint8_t[]>(slot_count_ * kBlockSize)) {
    tags_.fill(kEmpty);
  }

  [[nodiscard]] std::uint64_t Size() const { return size_; }

  void ReadAt(std::uint64_t offset, std::uint64_t length, std::uint8_t* out) const override {
    while (length > 0) {
      const std::uint64_t block = offset / kBlockSize;
      const std::uint64_t within = offset % kBlockSize;
      const std::uint64_t count = std::min(length, kBlockSize - within);
      const std::uint8_t* data = Block(block);
      std::memcpy(out, data + within, static_cast<std::size_t>(count));
      out += count;
      offset += count;
      length -= count;
    }
  }

 private:
  static constexpr std::uint64_t kBlockSize = 16384;
  static constexpr std::size_t kSlots = 64;
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

  const std::uint8_t* Block(std::uint64_t block) const {
    const std::size_t slot = static_cast<std::size_t>(block % slot_count_);
    std::uint8_t* data = blocks_.get() + slot * kBlockSize;
    if (tags_[slot] != block) {
      std::uint64_t filled = 0;
      while (filled < kBlockSize) {
        const ssize_t got =
            ::pread(file_.Get(), data + filled, static_cast<std::size_t>(kBlockSize - filled),
                    static_cast<off_t>(block * kBlockSize + filled));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // the end of the file, or a read error: the rest reads as zero
        filled += static_cast<std::uint64_t>(got);
      }
      std::memset(data + filled, 0, static_cast<std::size_t>(kBlockSize - filled));
      tags_[slot] = block;
    }
    return data;
  }

  UniqueFd file_;
  std::uint64_t size_;
  std::size_t slot_count_;  // at least 1: an empty file is never mapped
  std::unique_ptr<std::uint8_t[]> blocks_;
  mutable std::array<std::uint64_t, kSlots> tags_{};
};

std::optional<FileMapping> FileMapping::Map(const UniqueFd& file, DWORD& error) {
  const std::optional<std::uint64_t> size = FileSize(file);
  if (!size) {
    error = ErrorFromErrno(errno);
    return std::nullopt;
  }
  if (*size == 0) {
    error = ERROR_FILE_INVALID;
    return std::nullopt;
  }
  const int copy = ::fcntl(file.Get(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    error = ErrorFromErrno(errno);
    return std::nullopt;
  }
  error = ERROR_SUCCESS;
  return FileMapping(std::make_unique<BlockCache>(UniqueFd(copy), *size));
}

FileMapping::FileMapping(std::unique_ptr<BlockCache> cache) : cache_(std::move(cache)) {}
FileMapping::FileMapping(FileMapping&&) noexcept = default;
FileMapping& FileMapping::operator=(FileMapping&&) noexcept = default;
FileMapping::~FileMapping() = default;

ByteView FileMapping::Bytes() const {
  if (!cache_) return ByteView();
  return ByteView(cache_.get(), 0, cache_->Size());
}

}  // namespace platform
