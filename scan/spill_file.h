// SpillFile: one temporary file that takes the bytes of objects waiting for their turn, in
// blocks of one size. A block given back anywhere is the next one taken, and the file never
// holds more blocks than its bound allows, so its size is bounded whatever the objects are.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/win_types.h"

namespace tarvil {

struct SpillLimits {
  // The unit of space: an object wastes less than one of them, in its last block.
  std::size_t block = 16 * 1024;
  // The most bytes the file ever takes: past them, no block is given until one comes back.
  std::uint64_t most = std::uint64_t{1} << 30;
};

// Safe to share between threads: each stream is written by one and read back by one.
class SpillFile {
 public:
  // The bytes one object keeps in the file, in the order of its blocks, all full but the last.
  struct Stream {
    std::vector<std::uint32_t> blocks;
    std::uint64_t length = 0;
  };

  explicit SpillFile(SpillLimits limits = {});

  // Appends as much of `bytes` to `stream` as the room left in its last block and the blocks
  // the bound allows take; `written` says how much. The file is made by the first call.
  [[nodiscard]] platform::DWORD Append(Stream& stream, std::string_view bytes,
                                       std::size_t& written);
  // Hands the bytes of `stream` to `put` in pieces of at most kPieceSize bytes.
  [[nodiscard]] platform::DWORD ReadBack(const Stream& stream,
                                         const std::function<void(std::string_view)>& put) const;
  // Gives the blocks of `stream` back (read, or no longer wanted) and empties it.
  void Release(Stream& stream);

  // Whether a block may be taken now.
  [[nodiscard]] bool HasRoom();
  // The bytes of the blocks held by streams now: 0 whenever every stream was given back.
  [[nodiscard]] std::uint64_t BytesHeld();
  // The bytes of the blocks ever made, which the file's size never passes: at most `most`.
  [[nodiscard]] std::uint64_t BytesMade();
  // The size of the file itself, as the system tells it (0 before it is made), for the tests.
  [[nodiscard]] std::uint64_t FileSize();
  // The code of the first failure to create, write or read the file; ERROR_SUCCESS if none.
  [[nodiscard]] platform::DWORD Error() const { return error_; }

  static constexpr std::size_t kPieceSize = 64 * 1024;

 private:
  // Takes a free block, or makes a new one within the bound; false when there is none.
  [[nodiscard]] platform::DWORD Take(std::uint32_t& block, bool& taken);

  const std::size_t block_size_;
  const std::uint64_t most_blocks_;
  std::mutex mutex_;
  platform::File file_;
  std::vector<std::uint32_t> free_;  // given back, the latest last
  std::uint64_t made_ = 0;           // blocks 0 .. made_ - 1 exist
  std::uint64_t held_ = 0;           // blocks in streams
  mutable std::atomic<platform::DWORD> error_{0};
};

}  // namespace tarvil
