// ReadAhead: a file read front to back in large pieces, the next ones on a thread of its own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "platform/byte_view.h"
#include "platform/files.h"

namespace tarvil {

// The consumer (the digest) and the system's copy out of the page cache then overlap instead
// of taking turns. The file's front is read first into a small buffer of its own, so that a
// small file (most of a batch) costs no ring, and a caller that only needs the front (the scan,
// deciding whether a file is an image at all) reads no more. The thread starts when the piece
// after the front is asked for, unless the file ends within one more piece; such a file is read
// on the caller's thread. The reads are positioned, so other positioned reads of the same open
// file may come in between.
//
// No more than a given length is read: the size the file had when it was opened, so that a file
// that grows while it is read (as fast as it is read, or faster) still ends.
class ReadAhead {
 public:
  // Reads at most `length` bytes of `file`, which must outlive this reader, from its first byte,
  // into a ring of `pieces` pieces (2 to kMostPieces).
  ReadAhead(const platform::File& file, std::uint64_t length, std::size_t pieces = kPieces);
  // Reads the bytes of `bytes` (which must outlive this reader) in the same pieces, for bytes
  // that are in memory already and never were a file.
  explicit ReadAhead(platform::ByteView bytes, std::size_t pieces = kPieces);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  // Stops the reading thread, if any, and waits for it.
  ~ReadAhead();

  // The next bytes of the file, valid until the next call; empty at the end of the file. A read
  // error ends the file there. Gives back every piece still held.
  [[nodiscard]] std::span<const std::uint8_t> Next();

  // The next bytes of the file as Next gives them, but every piece taken so far stays valid
  // until Release gives it back, so that a second consumer can work on them beside the caller.
  // At most Pieces() - 1 pieces of the ring may be held at once.
  [[nodiscard]] std::span<const std::uint8_t> Acquire();
  // Gives back the oldest piece still held, for the thread to fill again; none held, nothing.
  void Release();

  // Large pieces keep the system calls few; four of them let the reader run a piece or two
  // ahead while staying within the processor's caches. Measured against 16 KiB to 4 MiB.
  static constexpr std::size_t kPieceSize = 256 * 1024;
  static constexpr std::size_t kPieces = 4;
  // A ring for consumers on other threads, whose pace a busy machine makes uneven: deeper, so
  // that the reader neither waits for them nor they for it. Measured against 4 to 32 pieces.
  static constexpr std::size_t kMostPieces = 16;
  [[nodiscard]] std::size_t Pieces() const { return pieces_; }
  // The front: below the size at which allocators map and unmap a buffer for every file.
  static constexpr std::size_t kFrontSize = 64 * 1024;

 private:
  // Fills `size` bytes at `bytes` with the file's next bytes as far as the file and the length
  // go; fewer means the end.
  std::size_t FillBytes(std::uint8_t* bytes, std::size_t size);
  // Makes the ring for the pieces behind the front, and starts the thread when the file is long.
  void StartRing();
  // Fills piece `index` of the ring.
  std::size_t Fill(std::size_t index);
  void ReadPieces(std::stop_token stop);

  const platform::File* file_;  // none: the bytes come from memory_
  platform::ByteView memory_;
  // Of the length, still to be read, and the offset of the next byte to fill; only the one
  // filler at a time uses them.
  std::uint64_t left_;
  std::uint64_t next_offset_ = 0;
  std::unique_ptr<std::uint8_t[]> front_;
  std::size_t front_count_ = 0;
  bool front_given_ = false;
  std::unique_ptr<std::uint8_t[]> buffer_;  // the ring, once the file is longer than its front
  std::size_t pieces_;
  std::size_t counts_[kMostPieces] = {};

  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::uint64_t produced_ = 0;  // pieces filled so far
  std::uint64_t consumed_ = 0;  // pieces handed out and given back
  std::size_t held_ = 0;        // the caller holds the pieces consumed_ to consumed_ + held_ - 1
  bool front_held_ = false;     // and before them the front
  bool ended_ = false;          // no piece follows the last one produced
  bool threaded_ = false;
  std::jthread reader_;  // last: it stops and joins before the members it uses go
};

}  // namespace tarvil
