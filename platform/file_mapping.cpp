// FileMapping: the block cache over positioned reads, the same on every system.
#include "platform/file_mapping.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace platform {

// A direct-mapped cache of file blocks. The examined structures are small and mostly close
// together, so a few blocks serve whole walks; a miss costs one read.
class FileMapping::BlockCache final : public ByteSource {
 public:
  // A file of fewer blocks than slots gets a slot per block, so small files cost little.
  BlockCache(File file, std::uint64_t size)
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
      std::size_t filled = 0;
      // The end of the file, or a read error: the rest reads as zero.
      (void)platform::ReadAt(file_, block * kBlockSize, data, kBlockSize, filled);
      std::memset(data + filled, 0, static_cast<std::size_t>(kBlockSize - filled));
      tags_[slot] = block;
    }
    return data;
  }

  File file_;
  std::uint64_t size_;
  std::size_t slot_count_;  // at least 1: an empty file is never mapped
  std::unique_ptr<std::uint8_t[]> blocks_;
  mutable std::array<std::uint64_t, kSlots> tags_{};
};

DWORD FileMapping::Map(const File& file, std::optional<FileMapping>& mapping) {
  mapping.reset();
  std::int64_t size = 0;
  if (const DWORD error = GetFileSizeEx(file, size); error != ERROR_SUCCESS) return error;
  if (size <= 0) return ERROR_FILE_INVALID;
  File copy;
  if (const DWORD error = DuplicateFile(file, copy); error != ERROR_SUCCESS) return error;
  mapping =
      FileMapping(std::make_unique<BlockCache>(std::move(copy), static_cast<std::uint64_t>(size)));
  return ERROR_SUCCESS;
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
