// ReadAhead: the pieces give the file's bytes in order, whatever its length, and a reader that is
// given up early stops its thread.
#include "filefacts/read_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/byte_view.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace tarvil {
namespace {

using test::TempDir;
using test::WidePath;

constexpr std::size_t kFront = ReadAhead::kFrontSize;
constexpr std::size_t kPiece = ReadAhead::kPieceSize;
constexpr std::size_t kRing = ReadAhead::kPieces * kPiece;

std::vector<std::uint8_t> RandomBytes(std::size_t length, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> bytes(length);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(generator());
  return bytes;
}

platform::File OpenForReading(const std::string& path) {
  platform::File file;
  EXPECT_EQ(platform::OpenExistingForReading(WidePath(path), file), platform::ERROR_SUCCESS);
  return file;
}

// Up to the front and one piece is read without a thread; beyond it the thread fills the ring,
// and the ring wraps around several times for the longest.
TEST(ReadAheadTest, PiecesJoinedAreTheFile) {
  TempDir dir;
  for (const std::size_t length : {std::size_t{0}, std::size_t{1}, kFront - 1, kFront, kFront + 1,
                                   kFront + kPiece - 1, kFront + kPiece, kFront + kPiece + 1,
                                   kFront + kRing, kFront + kRing + 1, 3 * kRing + 777}) {
    const std::vector<std::uint8_t> bytes = RandomBytes(length, static_cast<std::uint32_t>(length));
    const platform::File file = OpenForReading(dir.Write("data", bytes));
    ReadAhead reader(file, length);
    std::vector<std::uint8_t> joined;
    std::vector<std::size_t> sizes;
    for (std::span<const std::uint8_t> piece = reader.Next(); !piece.empty();
         piece = reader.Next()) {
      joined.insert(joined.end(), piece.begin(), piece.end());
      sizes.push_back(piece.size());
    }
    EXPECT_TRUE(joined == bytes) << "length " << length;
    // The front and every piece but the last are whole, and the end stays the end.
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
      EXPECT_EQ(sizes[i], i == 0 ? kFront : kPiece) << length;
    }
    EXPECT_TRUE(reader.Next().empty()) << length;
  }
}

// The length given is all that is read, wherever it falls (a file that has grown since it was
// opened), and a file that ends before it still ends there.
TEST(ReadAheadTest, NoMoreThanTheLengthIsRead) {
  TempDir dir;
  const std::vector<std::uint8_t> bytes = RandomBytes(3 * kRing, 4);
  const std::string path = dir.Write("data", bytes);
  for (const std::size_t length :
       {std::size_t{0}, std::size_t{1}, kFront, kFront + 1, kFront + kPiece, kFront + kPiece + 1,
        kFront + kRing + 5, bytes.size(), bytes.size() + kRing}) {
    const platform::File file = OpenForReading(path);
    ReadAhead reader(file, length);
    std::vector<std::uint8_t> joined;
    for (std::span<const std::uint8_t> piece = reader.Next(); !piece.empty();
         piece = reader.Next()) {
      joined.insert(joined.end(), piece.begin(), piece.end());
    }
    const std::size_t expected = std::min(length, bytes.size());
    EXPECT_TRUE(joined == std::vector<std::uint8_t>(
                              bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(expected)))
        << "length " << length;
  }
}

// The reads are positioned: other reads of the same open file between the pieces (the scan's
// view reads the headers so) leave the pieces as they are.
TEST(ReadAheadTest, OtherReadsOfTheFileInBetweenChangeNoPiece) {
  TempDir dir;
  const std::vector<std::uint8_t> bytes = RandomBytes(kFront + 2 * kRing + 5, 11);
  const platform::File file = OpenForReading(dir.Write("data", bytes));
  ReadAhead reader(file, bytes.size());
  std::vector<std::uint8_t> joined;
  std::uint8_t scratch[100];
  for (std::span<const std::uint8_t> piece = reader.Next(); !piece.empty(); piece = reader.Next()) {
    joined.insert(joined.end(), piece.begin(), piece.end());
    std::size_t read = 0;
    (void)platform::ReadSome(file, scratch, sizeof scratch, read);
    (void)platform::ReadAt(file, bytes.size() / 3, scratch, sizeof scratch, read);
  }
  EXPECT_TRUE(joined == bytes);
}

// The thread waits on a full ring when the caller stops taking pieces; destroying the reader
// then must end it rather than wait for a piece nobody takes.
TEST(ReadAheadTest, ReaderGivenUpEarlyStops) {
  TempDir dir;
  const std::vector<std::uint8_t> bytes = RandomBytes(3 * kRing, 3);
  const std::string path = dir.Write("data", bytes);
  for (int taken = 0; taken < 3; ++taken) {
    const platform::File file = OpenForReading(path);
    ReadAhead reader(file, bytes.size());
    for (int i = 0; i < taken; ++i) ASSERT_EQ(reader.Next().size(), i == 0 ? kFront : kPiece);
  }
}

// Pieces taken with Acquire stay intact while the thread reads on into the rest of the ring,
// however many (up to one less than the ring's pieces) are held, and whatever the file's length.
TEST(ReadAheadTest, HeldPiecesStayIntact) {
  TempDir dir;
  for (const std::size_t length :
       {kFront - 1, kFront + kPiece / 2, kFront + kPiece + 1, kFront + 3 * kRing + 5}) {
    const std::vector<std::uint8_t> bytes = RandomBytes(length, static_cast<std::uint32_t>(length));
    const std::string path = dir.Write("data", bytes);
    for (std::size_t most_held = 1; most_held < ReadAhead::kMostPieces; ++most_held) {
      const platform::File file = OpenForReading(path);
      // The default ring for as many as it can hold, the deep one beyond.
      ReadAhead reader(
          file, length,
          most_held < ReadAhead::kPieces ? ReadAhead::kPieces : ReadAhead::kMostPieces);
      std::vector<std::span<const std::uint8_t>> held;
      std::size_t checked = 0;  // bytes of the file compared so far
      const auto check_oldest = [&] {
        const std::span<const std::uint8_t> oldest = held.front();
        EXPECT_TRUE(std::equal(oldest.begin(), oldest.end(),
                               bytes.begin() + static_cast<std::ptrdiff_t>(checked)))
            << "length " << length << " held " << most_held << " at " << checked;
        checked += oldest.size();
        held.erase(held.begin());
        reader.Release();
      };
      for (std::span<const std::uint8_t> piece = reader.Acquire(); !piece.empty();
           piece = reader.Acquire()) {
        held.push_back(piece);
        // Give the thread time to fill whatever it may, while the held pieces wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (held.size() == most_held) check_oldest();
      }
      while (!held.empty()) check_oldest();
      EXPECT_EQ(checked, length);
    }
  }
}

// Bytes in memory come in the same pieces as a file of those bytes, at every edge of the front,
// a piece and the ring, with the thread and without it.
TEST(ReadAheadTest, BytesInMemoryComeInTheFilesPieces) {
  TempDir dir;
  for (const std::size_t length :
       {std::size_t{0}, std::size_t{1}, kFront - 1, kFront, kFront + 1, kFront + kPiece,
        kFront + kPiece + 1, kFront + kRing + 1, 3 * kRing + 777}) {
    const std::vector<std::uint8_t> bytes = RandomBytes(length, static_cast<std::uint32_t>(length));
    const platform::File file = OpenForReading(dir.Write("data", bytes));
    for (const std::size_t pieces : {ReadAhead::kPieces, ReadAhead::kMostPieces}) {
      ReadAhead from_file(file, length, pieces);
      ReadAhead from_memory(platform::ByteView(bytes.data(), bytes.size()), pieces);
      std::size_t offset = 0;
      for (;;) {
        const std::span<const std::uint8_t> expected = from_file.Next();
        const std::span<const std::uint8_t> piece = from_memory.Next();
        ASSERT_EQ(piece.size(), expected.size()) << "length " << length << " at " << offset;
        EXPECT_TRUE(std::equal(piece.begin(), piece.end(), expected.begin()))
            << "length " << length << " at " << offset;
        if (piece.empty()) break;
        offset += piece.size();
      }
      EXPECT_EQ(offset, length);
    }
  }
}

}  // namespace
}  // namespace tarvil
