// RequestQueue: the paths the walk found, on their way to the workers, first in first out.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/win_types.h"
#include "scan/file_object.h"

namespace tarvil {

// One request as the walk puts it: the size it saw.
struct PendingRequest {
  ScanRequest request;
  std::uint64_t size = 0;
};

// One request as a worker takes it: its place in the input and the size the walk saw.
struct QueuedRequest {
  ScanRequest request;
  std::uint64_t size = 0;
  std::uint64_t sequence = 0;  // 0, 1, 2, ... in the order of the pushes
};

struct QueueLimits {
  // The bytes of requests held in memory.
  std::size_t memory = 4 * 1024 * 1024;
  // Whether the walk may run ahead of the workers without bound, what does not fit in memory
  // going to a temporary file (so that the progress line knows the total early); otherwise
  // the walk waits for room.
  bool spill = false;
  // The requests written to the temporary file together.
  std::size_t block = 256 * 1024;
  // The temporary file never grows past this many bytes (some ten million paths): a walk that is
  // that far ahead waits, as it does for memory without a file, until the workers have read the
  // file back and its space is used again.
  std::uint64_t file_bound = std::uint64_t{1} << 30;
};

// One thread pushes, any number pop. Spilling, the requests that come while others wait in the
// file are collected into blocks; a block is written when full and read back whole when the
// requests in memory have all been taken, so nothing is ever read out of turn.
class RequestQueue {
 public:
  explicit RequestQueue(QueueLimits limits = {});
  RequestQueue(const RequestQueue&) = delete;
  RequestQueue& operator=(const RequestQueue&) = delete;

  // Adds a request. Waits while memory is full and the queue may not spill; false once stopped
  // (then the request is dropped).
  bool Push(ScanRequest request, std::uint64_t size);
  // Adds the requests in their order, as Push does each, under one lock; empties `requests`.
  bool PushSome(std::vector<PendingRequest>& requests);
  // No more pushes will come.
  void Finish();
  // Ends the queue early: every push and pop from now on returns false.
  void Stop();

  // Takes the oldest request, waiting for one; false once the queue is finished and empty, or
  // stopped. One at a time: a worker never holds a request it has not started while another
  // worker waits, however large the files ahead of it are (a lock per file costs less than a
  // small file's open).
  [[nodiscard]] bool Pop(QueuedRequest& request);

  struct Totals {
    std::uint64_t count = 0;  // requests pushed
    std::uint64_t bytes = 0;  // their sizes
    bool complete = false;    // Finish was called
  };
  [[nodiscard]] Totals Pushed();

  // The code of a failure of the temporary file (the queue then stops), ERROR_SUCCESS if none.
  [[nodiscard]] platform::DWORD Error();

  // The bytes held in memory now, and the length of the temporary file, for the tests of the
  // bounds.
  [[nodiscard]] std::size_t MemoryHeld();
  [[nodiscard]] std::uint64_t FileHeld();

 private:
  struct Block {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };

  static std::size_t Cost(const ScanRequest& request);
  static void Serialize(const ScanRequest& request, std::uint64_t size, std::string& out);
  // Moves the requests of `bytes` into the memory part; false if they are damaged.
  bool Deserialize(std::string_view bytes);
  // Refills memory from the oldest waiting block (or the block being collected). Under the
  // lock; false after a failure of the file.
  bool Refill();
  void FailLocked(platform::DWORD error);

  const QueueLimits limits_;
  std::mutex mutex_;
  std::condition_variable arrived_;   // for the workers: a request came, or the queue ended
  std::condition_variable room_;      // for the walk: memory has room again, or the queue stopped
  std::deque<QueuedRequest> memory_;  // the oldest requests
  std::size_t memory_bytes_ = 0;
  std::vector<Block> blocks_;    // then these, written to the file, oldest first
  std::size_t first_block_ = 0;  // blocks before it were read back
  std::string collecting_;       // then the newest, not yet written
  std::uint64_t spilled_ = 0;    // requests in blocks_ and collecting_
  platform::File file_;
  std::uint64_t file_end_ = 0;
  std::uint64_t pushed_ = 0;
  std::uint64_t pushed_bytes_ = 0;
  std::uint64_t popped_ = 0;
  std::size_t waiting_ = 0;  // workers waiting for a request
  bool finished_ = false;
  bool stopped_ = false;
  platform::DWORD error_ = platform::ERROR_SUCCESS;
};

}  // namespace tarvil
