// SpillFile: one temporary file that takes the bytes of objects waiting for their turn, written
// in chunks and read back once; its space is used again whenever everything in it was read.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

#include "platform/files.h"
#include "platform/win_types.h"

namespace tarvil {

// Safe to share between threads: each chunk is written by one and read back by one.
class SpillFile {
 public:
  struct Chunk {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };

  // Appends `bytes` and says where they are. The file is created by the first call.
  [[nodiscard]] platform::DWORD Append(std::string_view bytes, Chunk& chunk);
  // Hands the bytes of `chunk` to `put` in pieces of at most kPieceSize bytes.
  [[nodiscard]] platform::DWORD ReadBack(const Chunk& chunk,
                                         const std::function<void(std::string_view)>& put) const;
  // Gives the space of a chunk back once it is read (or no longer wanted).
  void Release(const Chunk& chunk);

  // The end of the bytes in use: 0 whenever no chunk is held.
  [[nodiscard]] std::uint64_t End();
  // The code of the first failure to create, write or read the file; ERROR_SUCCESS if none.
  [[nodiscard]] platform::DWORD Error() const { return error_; }

  static constexpr std::size_t kPieceSize = 64 * 1024;

 private:
  std::mutex mutex_;
  platform::File file_;
  std::uint64_t end_ = 0;   // where the next chunk goes
  std::uint64_t held_ = 0;  // bytes of the chunks given out and not yet released
  mutable std::atomic<platform::DWORD> error_{0};
};

}  // namespace tarvil
