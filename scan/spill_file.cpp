// SpillFile: blocks taken under a lock from a free list (or made at the end, within the bound),
// written and read outside it.
#include "scan/spill_file.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace tarvil {
namespace {

platform::DWORD Noted(std::atomic<platform::DWORD>& first, platform::DWORD error) {
  platform::DWORD none = platform::ERROR_SUCCESS;
  if (error != platform::ERROR_SUCCESS) (void)first.compare_exchange_strong(none, error);
  return error;
}

}  // namespace

SpillFile::SpillFile(SpillLimits limits)
    : block_size_(std::max<std::size_t>(limits.block, 1)),
      // Block numbers are 32 bits: 4 Gi blocks of at least one byte.
      most_blocks_(std::min<std::uint64_t>(limits.most / block_size_,
                                           std::numeric_limits<std::uint32_t>::max())) {}

platform::DWORD SpillFile::Take(std::uint32_t& block, bool& taken) {
  const std::lock_guard lock(mutex_);
  taken = false;
  if (!free_.empty()) {
    block = free_.back();
    free_.pop_back();
  } else if (made_ < most_blocks_) {
    if (!file_.Valid()) {
      if (const platform::DWORD error = platform::CreateTemporaryFile(file_);
          error != platform::ERROR_SUCCESS) {
        return Noted(error_, error);
      }
    }
    block = static_cast<std::uint32_t>(made_++);
  } else {
    return platform::ERROR_SUCCESS;
  }
  taken = true;
  ++held_;
  return platform::ERROR_SUCCESS;
}

platform::DWORD SpillFile::Append(Stream& stream, std::string_view bytes, std::size_t& written) {
  written = 0;
  while (written < bytes.size()) {
    const auto used = static_cast<std::size_t>(stream.length % block_size_);
    std::uint32_t block = 0;
    if (used != 0) {
      block = stream.blocks.back();
    } else {
      bool taken = false;
      if (const platform::DWORD error = Take(block, taken); error != platform::ERROR_SUCCESS) {
        return error;
      }
      if (!taken) return platform::ERROR_SUCCESS;
      stream.blocks.push_back(block);
    }
    const std::size_t length = std::min(block_size_ - used, bytes.size() - written);
    // The block is this stream's alone, so the write needs no lock; the handle is never
    // replaced once made.
    if (const platform::DWORD error = platform::WriteAt(
            file_, std::uint64_t{block} * block_size_ + used, bytes.data() + written, length);
        error != platform::ERROR_SUCCESS) {
      return Noted(error_, error);
    }
    stream.length += length;
    written += length;
  }
  return platform::ERROR_SUCCESS;
}

platform::DWORD SpillFile::ReadBack(const Stream& stream,
                                    const std::function<void(std::string_view)>& put) const {
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kPieceSize);
  std::uint64_t done = 0;
  while (done < stream.length) {
    // From where the last piece ended, on through the blocks that follow it in the file.
    const std::uint64_t within = done % block_size_;
    const std::uint64_t offset =
        std::uint64_t{stream.blocks[static_cast<std::size_t>(done / block_size_)]} * block_size_ +
        within;
    std::uint64_t want = std::min<std::uint64_t>(
        {block_size_ - within, stream.length - done, std::uint64_t{kPieceSize}});
    while (want < kPieceSize && (within + want) % block_size_ == 0 && done + want < stream.length) {
      const auto next = static_cast<std::size_t>((done + want) / block_size_);
      if (stream.blocks[next] != stream.blocks[next - 1] + 1) break;
      want +=
          std::min<std::uint64_t>({block_size_, stream.length - done - want, kPieceSize - want});
    }
    std::size_t read = 0;
    if (const platform::DWORD error =
            platform::ReadAt(file_, offset, buffer.get(), static_cast<std::size_t>(want), read);
        error != platform::ERROR_SUCCESS) {
      return Noted(error_, error);
    }
    // The file is ours alone: fewer bytes than were written means it was damaged.
    if (read != want) return Noted(error_, platform::ERROR_READ_FAULT);
    put(std::string_view(reinterpret_cast<const char*>(buffer.get()), read));
    done += read;
  }
  return platform::ERROR_SUCCESS;
}

void SpillFile::Release(Stream& stream) {
  {
    const std::lock_guard lock(mutex_);
    free_.insert(free_.end(), stream.blocks.begin(), stream.blocks.end());
    held_ -= stream.blocks.size();
  }
  std::vector<std::uint32_t>().swap(stream.blocks);
  stream.length = 0;
}

bool SpillFile::HasRoom() {
  const std::lock_guard lock(mutex_);
  return !free_.empty() || made_ < most_blocks_;
}

std::uint64_t SpillFile::BytesHeld() {
  const std::lock_guard lock(mutex_);
  return held_ * block_size_;
}

std::uint64_t SpillFile::BytesMade() {
  const std::lock_guard lock(mutex_);
  return made_ * block_size_;
}

std::uint64_t SpillFile::FileSize() {
  const std::lock_guard lock(mutex_);
  std::int64_t size = 0;
  if (!file_.Valid() || platform::GetFileSizeEx(file_, size) != platform::ERROR_SUCCESS) return 0;
  return static_cast<std::uint64_t>(size);
}

}  // namespace tarvil
