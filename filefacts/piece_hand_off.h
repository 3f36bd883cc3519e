// PieceHandOff: the pieces of a file read on one thread, consumed also on threads of their own,
// without copies.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>

namespace tarvil {

// What one consuming thread does with each piece, in the order given.
class PieceConsumer {
 public:
  PieceConsumer() = default;
  PieceConsumer(const PieceConsumer&) = delete;
  PieceConsumer& operator=(const PieceConsumer&) = delete;
  virtual void Consume(std::span<const std::uint8_t> piece) = 0;

 protected:
  ~PieceConsumer() = default;
};

// The giver keeps each piece valid until Consumed() counts it, so the pieces are the reader's
// own buffers and memory stays what the reader has, whatever the file's length. Each consumer
// has a thread of its own; at most kDepth pieces wait or are being consumed, so the giver waits
// only when the slowest consumer is that far behind.
class PieceHandOff {
 public:
  static constexpr std::size_t kDepth = 12;
  static constexpr std::size_t kMaxConsumers = 8;
  // Consumers that have caught up are woken once per this many pieces, not for each: a wake-up
  // costs the giver a system call per sleeping thread, and the consumers are faster than it. The
  // giver wakes them too before it waits itself.
  static constexpr std::size_t kWakeEvery = 4;

  // Takes the first kMaxConsumers consumers, which must outlive the hand-off. `threaded` false,
  // or no thread to be had: each piece is consumed within Give, on the giver's thread (a small
  // file, for which threads cost more than the overlap saves).
  PieceHandOff(std::span<PieceConsumer* const> consumers, bool threaded);
  PieceHandOff(const PieceHandOff&) = delete;
  PieceHandOff& operator=(const PieceHandOff&) = delete;
  // Consumes what was given, then ends the threads.
  ~PieceHandOff();

  // Hands over the next piece; waits while kDepth pieces are given and not yet consumed by all.
  void Give(std::span<const std::uint8_t> piece);
  // The pieces every consumer is done with: the first Consumed() pieces given may be reused. It
  // only reads the counts: the last pieces given (fewer than kWakeEvery) may wait for the next
  // Give or a WaitConsumed, so a giver that has no more waits for them, never polls.
  [[nodiscard]] std::uint64_t Consumed();
  // Waits until at least `count` pieces given are consumed by all.
  void WaitConsumed(std::uint64_t count);

 private:
  void ConsumePieces(std::size_t lane);
  void Stop();
  [[nodiscard]] std::uint64_t ConsumedByAll() const;  // on the giver's thread

  PieceConsumer* consumers_[kMaxConsumers] = {};
  std::size_t consumer_count_ = 0;
  std::mutex mutex_;
  // Apart, so that a consumer done with a piece wakes the giver, not the other consumers, who
  // wait only for new pieces.
  std::condition_variable given_changed_;     // a piece was given, or the threads stop
  std::condition_variable consumed_changed_;  // a consumer is done with a piece
  std::span<const std::uint8_t> pieces_[kDepth];
  std::uint64_t given_ = 0;
  // By each consumer, which counts its own under the lock; atomic, so that the giver's Consumed()
  // reads them without taking the lock that the consumers take for every piece.
  std::atomic<std::uint64_t> consumed_[kMaxConsumers] = {};
  bool threaded_ = false;
  bool stopping_ = false;  // the threads end once they see it
  // Last: they stop and join before the members they use go.
  std::jthread threads_[kMaxConsumers];
};

}  // namespace tarvil
