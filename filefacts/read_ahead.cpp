// ReadAhead: a ring of pieces; the thread fills the free ones while the caller works on its own.
#include "filefacts/read_ahead.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

namespace tarvil {

ReadAhead::ReadAhead(const platform::File& file, std::uint64_t length, std::size_t pieces)
    : file_(&file),
      left_(length),
      front_(std::make_unique_for_overwrite<std::uint8_t[]>(kFrontSize)),
      pieces_(std::clamp<std::size_t>(pieces, 2, kMostPieces)) {
  front_count_ = FillBytes(front_.get(), kFrontSize);
  if (front_count_ < kFrontSize || left_ == 0) ended_ = true;
}

ReadAhead::ReadAhead(platform::ByteView bytes, std::size_t pieces)
    : file_(nullptr),
      memory_(bytes),
      left_(bytes.Size()),
      front_(std::make_unique_for_overwrite<std::uint8_t[]>(kFrontSize)),
      pieces_(std::clamp<std::size_t>(pieces, 2, kMostPieces)) {
  front_count_ = FillBytes(front_.get(), kFrontSize);
  if (front_count_ < kFrontSize || left_ == 0) ended_ = true;
}

void ReadAhead::StartRing() {
  buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kPieceSize * pieces_);
  // A file that ends within one more piece is read here as it is asked for: starting a thread
  // would cost more than the overlap saves.
  if (left_ <= kPieceSize) return;
  try {
    reader_ = std::jthread([this](std::stop_token stop) { ReadPieces(stop); });
    threaded_ = true;
  } catch (const std::system_error&) {
    // No thread to be had: Next reads each piece itself, which costs time, not bytes.
  }
}

ReadAhead::~ReadAhead() = default;

std::size_t ReadAhead::FillBytes(std::uint8_t* bytes, std::size_t size) {
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, left_));
  // A read error ends the file where it struck.
  std::size_t filled = 0;
  if (file_ != nullptr) {
    (void)platform::ReadAt(*file_, next_offset_, bytes, size, filled);
  } else {
    memory_.CopyOut(next_offset_, {bytes, size});
    filled = size;
  }
  next_offset_ += filled;
  left_ -= filled;
  return filled;
}

std::size_t ReadAhead::Fill(std::size_t index) {
  return FillBytes(buffer_.get() + index * kPieceSize, kPieceSize);
}

void ReadAhead::ReadPieces(std::stop_token stop) {
  for (;;) {
    std::size_t index = 0;
    {
      std::unique_lock lock(mutex_);
      if (!changed_.wait(lock, stop, [this] { return produced_ - consumed_ < pieces_; })) return;
      index = static_cast<std::size_t>(produced_ % pieces_);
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
  while (front_held_ || held_ > 0) Release();
  return Acquire();
}

void ReadAhead::Release() {
  if (front_held_) {
    front_held_ = false;
    return;
  }
  if (held_ == 0) return;
  std::lock_guard lock(mutex_);
  ++consumed_;
  --held_;
  changed_.notify_all();
}

std::span<const std::uint8_t> ReadAhead::Acquire() {
  // The front is the caller's alone: the thread, if any, only fills the ring.
  if (!front_given_) {
    front_given_ = true;
    if (front_count_ > 0) {
      front_held_ = true;
      return {front_.get(), front_count_};
    }
  }
  if (ended_ && !buffer_) return {};
  if (!buffer_) StartRing();
  std::unique_lock lock(mutex_);
  const auto next = [this] { return consumed_ + held_; };
  if (threaded_) {
    changed_.wait(lock, [&] { return next() < produced_ || ended_; });
  } else if (next() == produced_ && !ended_ && produced_ - consumed_ < pieces_) {
    const auto index = static_cast<std::size_t>(produced_ % pieces_);
    counts_[index] = Fill(index);
    if (counts_[index] > 0) ++produced_;
    if (counts_[index] < kPieceSize) ended_ = true;
  }
  if (next() >= produced_) return {};
  const auto index = static_cast<std::size_t>(next() % pieces_);
  ++held_;
  return {buffer_.get() + index * kPieceSize, counts_[index]};
}

}  // namespace tarvil
