// PieceHandOff: a ring of kDepth piece slots between the giver and the consuming threads.
#include "filefacts/piece_hand_off.h"

#include <algorithm>
#include <system_error>

namespace tarvil {

PieceHandOff::PieceHandOff(std::span<PieceConsumer* const> consumers, bool threaded) {
  consumer_count_ = std::min(consumers.size(), kMaxConsumers);
  std::copy_n(consumers.begin(), consumer_count_, consumers_);
  if (!threaded) return;
  std::size_t started = 0;
  try {
    for (; started < consumer_count_; ++started) {
      threads_[started] = std::jthread([this, started] { ConsumePieces(started); });
    }
    threaded_ = true;
  } catch (const std::system_error&) {
    // Not all threads to be had: Give consumes each piece itself, which costs time, not bytes.
    Stop();
    for (std::size_t lane = 0; lane < started; ++lane) threads_[lane].join();
  }
}

PieceHandOff::~PieceHandOff() {
  if (!threaded_) return;
  WaitConsumed(given_);
  Stop();
}

void PieceHandOff::Stop() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  given_changed_.notify_all();
}

std::uint64_t PieceHandOff::ConsumedByAll() const {
  std::uint64_t least = given_;
  for (std::size_t lane = 0; lane < consumer_count_; ++lane) {
    least = std::min(least, consumed_[lane].load());
  }
  return least;
}

void PieceHandOff::Give(std::span<const std::uint8_t> piece) {
  if (!threaded_) {
    for (std::size_t lane = 0; lane < consumer_count_; ++lane) consumers_[lane]->Consume(piece);
    ++given_;
    return;
  }
  bool wake = false;
  {
    std::unique_lock lock(mutex_);
    if (given_ - ConsumedByAll() >= kDepth) {
      // The consumers may sleep on pieces not yet announced.
      given_changed_.notify_all();
      consumed_changed_.wait(lock, [this] { return given_ - ConsumedByAll() < kDepth; });
    }
    pieces_[given_ % kDepth] = piece;
    ++given_;
    wake = given_ % kWakeEvery == 0;
  }
  // Unlocked: the consumers it wakes take the lock at once, and would wait for it otherwise.
  if (wake) given_changed_.notify_all();
}

std::uint64_t PieceHandOff::Consumed() {
  if (!threaded_) return given_;
  // given_ is this thread's own, the counts are atomic: no lock, which the consumers would wait
  // for.
  return ConsumedByAll();
}

void PieceHandOff::WaitConsumed(std::uint64_t count) {
  if (!threaded_) return;
  std::unique_lock lock(mutex_);
  // The consumers may sleep on pieces not yet announced.
  given_changed_.notify_all();
  consumed_changed_.wait(lock, [&] { return ConsumedByAll() >= std::min(count, given_); });
}

void PieceHandOff::ConsumePieces(std::size_t lane) {
  for (;;) {
    std::span<const std::uint8_t> piece;
    {
      std::unique_lock lock(mutex_);
      given_changed_.wait(lock, [&] { return consumed_[lane] < given_ || stopping_; });
      if (consumed_[lane] == given_) return;
      piece = pieces_[consumed_[lane] % kDepth];
    }
    // Unlocked: the giver and the other consumers meanwhile work on their own pieces.
    consumers_[lane]->Consume(piece);
    {
      std::lock_guard lock(mutex_);
      consumed_[lane].fetch_add(1);
    }
    consumed_changed_.notify_one();  // only the giver waits for it
  }
}

}  // namespace tarvil
