// PieceHandOff: every consumer sees every piece, in order, intact, though the giver reuses each
// buffer as soon as the hand-off lets it; with and without threads.
#include "filefacts/piece_hand_off.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace tarvil {
namespace {

// Keeps a copy of what it is given; now and then slow, so that the giver has to wait for it.
class RecordingConsumer final : public PieceConsumer {
 public:
  explicit RecordingConsumer(std::uint32_t seed) : random_(seed) {}
  void Consume(std::span<const std::uint8_t> piece) override {
    if (random_() % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    seen_.insert(seen_.end(), piece.begin(), piece.end());
    ++pieces_;
  }
  const std::vector<std::uint8_t>& Seen() const { return seen_; }
  std::size_t Pieces() const { return pieces_; }

 private:
  std::mt19937 random_;
  std::vector<std::uint8_t> seen_;
  std::size_t pieces_ = 0;
};

// The giver's side as a reader uses it: kDepth buffers in rotation, each filled anew (and
// spoiled first) only once Consumed() has counted the piece it held.
TEST(PieceHandOffTest, ConsumersSeeTheStreamIntact) {
  std::mt19937 random(20);
  for (const bool threaded : {true, false}) {
    for (int round = 0; round < 40; ++round) {
      RecordingConsumer first(static_cast<std::uint32_t>(random()));
      RecordingConsumer second(static_cast<std::uint32_t>(random()));
      RecordingConsumer third(static_cast<std::uint32_t>(random()));
      PieceConsumer* const consumers[] = {&first, &second, &third};
      const std::size_t consumer_count = 1 + random() % 3;
      std::vector<std::uint8_t> stream;
      std::vector<std::vector<std::uint8_t>> buffers(PieceHandOff::kDepth,
                                                     std::vector<std::uint8_t>(600));
      const std::size_t piece_count = random() % 60;
      {
        PieceHandOff hand_off(std::span<PieceConsumer* const>(consumers).first(consumer_count),
                              threaded);
        std::uint64_t given = 0;
        std::uint64_t reused = 0;  // pieces whose buffer the giver may fill again
        for (std::size_t piece = 0; piece < piece_count; ++piece) {
          if (given - reused == PieceHandOff::kDepth) hand_off.WaitConsumed(reused + 1);
          for (const std::uint64_t consumed = hand_off.Consumed(); reused < consumed; ++reused) {
            std::vector<std::uint8_t>& buffer =
                buffers[static_cast<std::size_t>(reused % PieceHandOff::kDepth)];
            std::fill(buffer.begin(), buffer.end(), 0xEE);
          }
          ASSERT_LT(given - reused, PieceHandOff::kDepth);
          std::vector<std::uint8_t>& buffer =
              buffers[static_cast<std::size_t>(given % PieceHandOff::kDepth)];
          const std::size_t size = random() % 2 == 0 ? buffer.size() : random() % buffer.size();
          for (std::size_t i = 0; i < size; ++i) buffer[i] = static_cast<std::uint8_t>(random());
          stream.insert(stream.end(), buffer.begin(), buffer.begin() + static_cast<long>(size));
          hand_off.Give(std::span(buffer).first(size));
          ++given;
        }
        hand_off.WaitConsumed(given);
        EXPECT_EQ(hand_off.Consumed(), given);
      }
      for (std::size_t c = 0; c < consumer_count; ++c) {
        const auto& consumer = *static_cast<RecordingConsumer*>(consumers[c]);
        EXPECT_EQ(consumer.Pieces(), piece_count) << threaded << " round " << round;
        EXPECT_TRUE(consumer.Seen() == stream) << threaded << " round " << round << " " << c;
      }
    }
  }
}

// The consumers are woken once per kWakeEvery pieces, and by a giver that waits: a wait for the
// last pieces ends whatever their count.
TEST(PieceHandOffTest, AWaitEndsForAnyCountOfPieces) {
  const std::vector<std::uint8_t> bytes(100, 3);
  for (std::size_t count = 1; count <= 2 * PieceHandOff::kWakeEvery + 1; ++count) {
    RecordingConsumer first(2);
    RecordingConsumer second(3);
    PieceConsumer* const consumers[] = {&first, &second};
    PieceHandOff hand_off(consumers, true);
    for (std::size_t piece = 0; piece < count; ++piece) hand_off.Give(bytes);
    hand_off.WaitConsumed(count);
    EXPECT_EQ(hand_off.Consumed(), count);
    EXPECT_EQ(first.Pieces(), count);
    EXPECT_EQ(second.Pieces(), count);
  }
}

// A hand-off given up with pieces still on their way consumes them before it ends.
TEST(PieceHandOffTest, EndsAfterThePiecesGiven) {
  const std::vector<std::uint8_t> bytes(1000, 7);
  RecordingConsumer consumer(1);
  PieceConsumer* const consumers[] = {&consumer};
  {
    PieceHandOff hand_off(consumers, true);
    hand_off.Give(bytes);
    hand_off.Give(bytes);
  }
  EXPECT_EQ(consumer.Pieces(), 2u);
  EXPECT_EQ(consumer.Seen().size(), 2000u);
}

}  // namespace
}  // namespace tarvil
