// SpillFile: chunks appended under a lock and written outside it, read back by their offsets.
#include "scan/spill_file.h"

#include <algorithm>
#include <memory>

namespace tarvil {
namespace {

platform::DWORD Noted(std::atomic<platform::DWORD>& first, platform::DWORD error) {
  platform::DWORD none = platform::ERROR_SUCCESS;
  if (error != platform::ERROR_SUCCESS) (void)first.compare_exchange_strong(none, error);
  return error;
}

}  // namespace

platform::DWORD SpillFile::Append(std::string_view bytes, Chunk& chunk) {
  {
    const std::lock_guard lock(mutex_);
    if (!file_.Valid()) {
      if (const platform::DWORD error = platform::CreateTemporaryFile(file_);
          error != platform::ERROR_SUCCESS) {
        return Noted(error_, error);
      }
    }
    chunk = {end_, bytes.size()};
    end_ += bytes.size();
    held_ += bytes.size();
  }
  // The region is this chunk's alone, so the write needs no lock; the handle is never replaced
  // once made.
  return Noted(error_, platform::WriteAt(file_, chunk.offset, bytes.data(), bytes.size()));
}

platform::DWORD SpillFile::ReadBack(const Chunk& chunk,
                                    const std::function<void(std::string_view)>& put) const {
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kPieceSize);
  std::uint64_t done = 0;
  while (done < chunk.length) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.length - done, kPieceSize));
    std::size_t read = 0;
    if (const platform::DWORD error =
            platform::ReadAt(file_, chunk.offset + done, buffer.get(), want, read);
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

void SpillFile::Release(const Chunk& chunk) {
  const std::lock_guard lock(mutex_);
  held_ -= chunk.length;
  if (held_ == 0) end_ = 0;
}

std::uint64_t SpillFile::End() {
  const std::lock_guard lock(mutex_);
  return end_;
}

}  // namespace tarvil
