// ReadAhead: a ring of pieces; the thread fills the free ones while the caller works on its own.
#include "filefacts/read_ahead.h"

#include <system_error>

namespace tarvil {

ReadAhead::ReadAhead(const platform::File& file)
    : file_(file), buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kPieceSize * kPieces)) {
  counts_[0] = Fill(0);
  if (counts_[0] > 0) produced_ = 1;
  if (counts_[0] < kPieceSize) {
    ended_ = true;
    return;
  }
  try {
    reader_ = std::jthread([this](std::stop_token stop) { ReadPieces(stop); });
    threaded_ = true;
  } catch (const std::system_error&) {
    // No thread to be had: Next reads each piece itself, which costs time, not bytes.
  }
}

ReadAhead::~ReadAhead() = default;

std::size_t ReadAhead::Fill(std::size_t index) {
  std::uint8_t* piece = buffer_.get() + index * kPieceSize;
  std::size_t filled = 0;
  while (filled < kPieceSize) {
    std::size_t count = 0;
    if (platform::ReadSome(file_, piece + filled, kPieceSize - filled, count) !=
            platform::ERROR_SUCCESS ||
        count == 0) {
      break;
    }
    filled += count;
  }
  return filled;
}

void ReadAhead::ReadPieces(std::stop_token stop) {
  for (;;) {
    std::size_t index = 0;
    {
      std::unique_lock lock(mutex_);
      if (!changed_.wait(lock, stop, [this] { return produced_ - consumed_ < kPieces; })) return;
      index = static_cast<std::size_t>(produced_ % kPieces);
    }
    // The copy out of the system runs unlocked: the caller meanwhile works on earlier pieces.
    const std::size_t count = Fill(index);
    std::lock_guard lock(mutex_);
    counts_[index] = count;
    if (count > 0) ++produced_;
    if (count < kPieceSize) ended_ = true;
    changed_.notify_all();
    if (ended_) return;
  }
}

std::span<const std::uint8_t> ReadAhead::Next() {
  std::unique_lock lock(mutex_);
  if (holding_) {
    ++consumed_;
    holding_ = false;
    changed_.notify_all();
  }
  if (threaded_) {
    changed_.wait(lock, [this] { return consumed_ < produced_ || ended_; });
  } else if (consumed_ == produced_ && !ended_) {
    const auto index = static_cast<std::size_t>(produced_ % kPieces);
    counts_[index] = Fill(index);
    if (counts_[index] > 0) ++produced_;
    if (counts_[index] < kPieceSize) ended_ = true;
  }
  if (consumed_ == produced_) return {};
  holding_ = true;
  const auto index = static_cast<std::size_t>(consumed_ % kPieces);
  return {buffer_.get() + index * kPieceSize, counts_[index]};
}

}  // namespace tarvil
