// FileMapping: the block cache over positioned reads, the same on every system.
#include "platform/file_mapping.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace platform {

// A set-associative cache of file blocks. The examined structures are small and mostly close
// together, so a few blocks serve whole walks; a miss costs one read. A walk reads several
// streams at once (an import list reads its lookup table, its address table and the names), and
// four ways per set keep blocks that lie a multiple of the cache size apart from evicting each
// other on every line, as they did in a direct-mapped cache once the file outgrew it.
class FileMapping::BlockCache final : public ByteSource {
 public:
  // A file of fewer blocks than slots gets sets enough for every block to have a slot, so small
  // files cost little and never miss twice.
  // Reads through `file`, which `owned` holds when the cache has a handle of its own.
  BlockCache(File owned, const File& file, std::uint64_t size)
      : owned_(std::move(owned)),
        file_(owned_.Valid() ? owned_ : file),
        size_(size),
        set_count_(static_cast<std::size_t>(std::min<std::uint64_t>(
            kSets, ((size + kBlockSize - 1) / kBlockSize + kWays - 1) / kWays))),
        // Left uninitialized: a slot is written whole before it is read, so memory that is
        // never used is never touched.
        blocks_(std::make_unique_for_overwrite<std::uint8_t[]>(set_count_ * kWays * kBlockSize)) {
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

  void Prime(std::span<const std::uint8_t> front) const {
    const std::uint64_t usable = std::min<std::uint64_t>(front.size(), size_);
    for (std::uint64_t block = 0; block * kBlockSize < usable; ++block) {
      const std::uint64_t start = block * kBlockSize;
      const std::uint64_t count = std::min(kBlockSize, usable - start);
      if (count < kBlockSize && start + count < size_) return;  // the rest is not in hand
      // A short block ends where the file ends, and no read reaches past that.
      std::memcpy(Slot(block), front.data() + start, static_cast<std::size_t>(count));
    }
  }

 private:
  static constexpr std::uint64_t kBlockSize = 16384;
  static constexpr std::size_t kWays = 4;
  static constexpr std::size_t kSets = 16;
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

  const std::uint8_t* Block(std::uint64_t block) const {
    // Reads come in runs within one block: the last one found is checked first.
    if (block == last_block_) return last_data_;
    bool held = false;
    std::uint8_t* data = Slot(block, &held);
    if (!held) {
      std::size_t filled = 0;
      // The end of the file, or a read error: the rest reads as zero.
      (void)platform::ReadAt(file_, block * kBlockSize, data, kBlockSize, filled);
      std::memset(data + filled, 0, static_cast<std::size_t>(kBlockSize - filled));
    }
    return data;
  }

  // The slot for `block`, marked as the last used: the one that holds it (`held` is then set),
  // else the way used longest ago in its set (an empty one has never been used), now tagged
  // for it and to be filled by the caller.
  std::uint8_t* Slot(std::uint64_t block, bool* held = nullptr) const {
    const std::size_t first = static_cast<std::size_t>(block % set_count_) * kWays;
    std::size_t slot = first;
    for (std::size_t way = 0; way < kWays; ++way) {
      if (tags_[first + way] == block) {
        slot = first + way;
        break;
      }
      if (used_[first + way] < used_[slot]) slot = first + way;
    }
    if (held != nullptr) *held = tags_[slot] == block;
    tags_[slot] = block;
    used_[slot] = ++clock_;
    std::uint8_t* data = blocks_.get() + slot * kBlockSize;
    last_block_ = block;
    last_data_ = data;
    return data;
  }

  File owned_;
  const File& file_;
  std::uint64_t size_;
  std::size_t set_count_;  // at least 1: an empty file is never mapped
  std::unique_ptr<std::uint8_t[]> blocks_;
  mutable std::array<std::uint64_t, kSets * kWays> tags_{};
  mutable std::array<std::uint64_t, kSets * kWays> used_{};  // the clock at the last use
  mutable std::uint64_t clock_ = 0;
  mutable std::uint64_t last_block_ = kEmpty;
  mutable const std::uint8_t* last_data_ = nullptr;
};

DWORD FileMapping::Map(const File& file, std::optional<FileMapping>& mapping) {
  mapping.reset();
  std::int64_t size = 0;
  if (const DWORD error = GetFileSizeEx(file, size); error != ERROR_SUCCESS) return error;
  if (size <= 0) return ERROR_FILE_INVALID;
  File copy;
  if (const DWORD error = DuplicateFile(file, copy); error != ERROR_SUCCESS) return error;
  mapping = FileMapping(
      std::make_unique<BlockCache>(std::move(copy), file, static_cast<std::uint64_t>(size)));
  return ERROR_SUCCESS;
}

DWORD FileMapping::MapOpenFile(const File& file, std::int64_t size,
                               std::optional<FileMapping>& mapping) {
  mapping.reset();
  if (size <= 0) return ERROR_FILE_INVALID;
  mapping =
      FileMapping(std::make_unique<BlockCache>(File(), file, static_cast<std::uint64_t>(size)));
  return ERROR_SUCCESS;
}

FileMapping::FileMapping(std::unique_ptr<BlockCache> cache) : cache_(std::move(cache)) {}
FileMapping::FileMapping(FileMapping&&) noexcept = default;
FileMapping& FileMapping::operator=(FileMapping&&) noexcept = default;
FileMapping::~FileMapping() = default;

void FileMapping::Prime(std::span<const std::uint8_t> front) const {
  if (cache_) cache_->Prime(front);
}

ByteView FileMapping::Bytes() const {
  if (!cache_) return ByteView();
  return ByteView(cache_.get(), 0, cache_->Size());
}

}  // namespace platform
