// RequestQueue: memory first, then blocks in a temporary file, then the block being collected.
#include "scan/request_queue.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tarvil {
namespace {

// What one request costs beyond its text: the queue's own record and the strings' headers.
constexpr std::size_t kRequestOverhead = sizeof(QueuedRequest) + 64;
// In the file, a shown path equal to the path is not written twice.
constexpr std::uint32_t kSameAsPath = 0xFFFFFFFF;

struct RecordHead {
  std::uint32_t path_units;
  std::uint32_t shown_units;
  std::uint64_t size;
  std::uint8_t flags;  // kOnlyPeImages, kPathTruncated
};
constexpr std::uint8_t kOnlyPeImages = 1;
constexpr std::uint8_t kPathTruncated = 2;
constexpr std::size_t kHeadSize = 4 + 4 + 8 + 1;

void PutBytes(std::string& out, const void* bytes, std::size_t count) {
  out.append(static_cast<const char*>(bytes), count);
}

}  // namespace

RequestQueue::RequestQueue(QueueLimits limits) : limits_(limits) {}

std::size_t RequestQueue::Cost(const ScanRequest& request) {
  return kRequestOverhead + 2 * (request.path.size() + request.shown_path.size());
}

void RequestQueue::Serialize(const ScanRequest& request, std::uint64_t size, std::string& out) {
  const bool same = request.shown_path == request.path;
  const RecordHead head{static_cast<std::uint32_t>(request.path.size()),
                        same ? kSameAsPath : static_cast<std::uint32_t>(request.shown_path.size()),
                        size,
                        static_cast<std::uint8_t>((request.only_pe_images ? kOnlyPeImages : 0) |
                                                  (request.path_truncated ? kPathTruncated : 0))};
  PutBytes(out, &head.path_units, 4);
  PutBytes(out, &head.shown_units, 4);
  PutBytes(out, &head.size, 8);
  PutBytes(out, &head.flags, 1);
  PutBytes(out, request.path.data(), 2 * request.path.size());
  if (!same) PutBytes(out, request.shown_path.data(), 2 * request.shown_path.size());
}

bool RequestQueue::Deserialize(std::string_view bytes) {
  while (!bytes.empty()) {
    if (bytes.size() < kHeadSize) return false;
    RecordHead head{};
    std::memcpy(&head.path_units, bytes.data(), 4);
    std::memcpy(&head.shown_units, bytes.data() + 4, 4);
    std::memcpy(&head.size, bytes.data() + 8, 8);
    std::memcpy(&head.flags, bytes.data() + 16, 1);
    bytes.remove_prefix(kHeadSize);
    const std::uint64_t shown_units = head.shown_units == kSameAsPath ? 0 : head.shown_units;
    if ((std::uint64_t{head.path_units} + shown_units) * 2 > bytes.size()) return false;
    QueuedRequest queued;
    queued.request.path.resize(head.path_units);
    std::memcpy(queued.request.path.data(), bytes.data(), 2 * std::size_t{head.path_units});
    bytes.remove_prefix(2 * std::size_t{head.path_units});
    if (head.shown_units == kSameAsPath) {
      queued.request.shown_path = queued.request.path;
    } else {
      queued.request.shown_path.resize(head.shown_units);
      std::memcpy(queued.request.shown_path.data(), bytes.data(), 2 * std::size_t{shown_units});
      bytes.remove_prefix(2 * std::size_t{shown_units});
    }
    queued.request.only_pe_images = (head.flags & kOnlyPeImages) != 0;
    queued.request.path_truncated = (head.flags & kPathTruncated) != 0;
    queued.size = head.size;
    memory_bytes_ += Cost(queued.request);
    memory_.push_back(std::move(queued));
    --spilled_;
  }
  return true;
}

bool RequestQueue::Push(ScanRequest request, std::uint64_t size) {
  std::vector<PendingRequest> one;
  one.push_back({std::move(request), size});
  return PushSome(one);
}

bool RequestQueue::PushSome(std::vector<PendingRequest>& requests) {
  std::unique_lock lock(mutex_);
  for (PendingRequest& pending : requests) {
    const std::size_t cost = Cost(pending.request);
    if (!limits_.spill) {
      // One request always fits, however long its path, so that the queue never waits on
      // itself; the workers hear of those before it first.
      if (!memory_.empty() && memory_bytes_ + cost > limits_.memory) arrived_.notify_all();
      room_.wait(lock, [&] {
        return stopped_ || memory_.empty() || memory_bytes_ + cost <= limits_.memory;
      });
    }
    if (stopped_) break;
    ++pushed_;
    pushed_bytes_ += pending.size;
    if (spilled_ == 0 && (memory_.empty() || memory_bytes_ + cost <= limits_.memory)) {
      memory_bytes_ += cost;
      memory_.push_back({std::move(pending.request), pending.size, 0});
      continue;
    }
    Serialize(pending.request, pending.size, collecting_);
    ++spilled_;
    if (collecting_.size() < limits_.block) continue;
    // A full file takes no block more until the workers have read all of it back; the block
    // being collected waits in memory meanwhile, and so does the walk.
    if (file_end_ + collecting_.size() > limits_.file_bound) arrived_.notify_all();
    room_.wait(lock, [&] {
      return stopped_ || file_end_ == 0 || file_end_ + collecting_.size() <= limits_.file_bound;
    });
    if (stopped_) break;
    // The workers may have taken the block into memory while the walk waited.
    if (collecting_.size() < limits_.block) continue;
    if (!file_.Valid()) {
      if (const platform::DWORD error = platform::CreateTemporaryFile(file_);
          error != platform::ERROR_SUCCESS) {
        FailLocked(error);
        break;
      }
    }
    if (const platform::DWORD error =
            platform::WriteAt(file_, file_end_, collecting_.data(), collecting_.size());
        error != platform::ERROR_SUCCESS) {
      FailLocked(error);
      break;
    }
    blocks_.push_back({file_end_, collecting_.size()});
    file_end_ += collecting_.size();
    std::string().swap(collecting_);
  }
  // As many waiting workers as there are new requests, not all of them to fight over a few.
  const std::size_t woken = std::min(requests.size(), waiting_);
  requests.clear();
  const bool going = !stopped_;
  lock.unlock();
  for (std::size_t n = 0; n < woken; ++n) arrived_.notify_one();
  return going;
}

void RequestQueue::Finish() {
  {
    const std::lock_guard lock(mutex_);
    finished_ = true;
  }
  arrived_.notify_all();
}

void RequestQueue::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  arrived_.notify_all();
  room_.notify_all();
}

void RequestQueue::FailLocked(platform::DWORD error) {
  if (error_ == platform::ERROR_SUCCESS) error_ = error;
  stopped_ = true;
  arrived_.notify_all();
  room_.notify_all();
}

bool RequestQueue::Refill() {
  if (first_block_ < blocks_.size()) {
    const Block block = blocks_[first_block_++];
    std::string bytes(block.length, '\0');
    std::size_t read = 0;
    const platform::DWORD error = platform::ReadAt(
        file_, block.offset, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size(), read);
    if (error != platform::ERROR_SUCCESS || read != bytes.size() || !Deserialize(bytes)) {
      FailLocked(error != platform::ERROR_SUCCESS ? error : platform::ERROR_READ_FAULT);
      return false;
    }
    if (first_block_ == blocks_.size()) {
      // Every block was read back: the file's space is used again from its start.
      blocks_.clear();
      first_block_ = 0;
      file_end_ = 0;
    }
    return true;
  }
  std::string bytes = std::move(collecting_);
  collecting_.clear();
  if (!Deserialize(bytes)) {
    FailLocked(platform::ERROR_INVALID_DATA);
    return false;
  }
  return true;
}

bool RequestQueue::Pop(QueuedRequest& request) {
  std::unique_lock lock(mutex_);
  ++waiting_;
  arrived_.wait(lock, [&] { return stopped_ || !memory_.empty() || spilled_ > 0 || finished_; });
  --waiting_;
  if (stopped_) return false;
  if (memory_.empty()) {
    if (spilled_ == 0) return false;  // finished and empty
    if (!Refill()) return false;
  }
  QueuedRequest& front = memory_.front();
  memory_bytes_ -= Cost(front.request);
  front.sequence = popped_++;
  request = std::move(front);
  memory_.pop_front();
  lock.unlock();
  // The walk may wait for memory, or, spilling, for the file to be read back.
  room_.notify_one();
  return true;
}

RequestQueue::Totals RequestQueue::Pushed() {
  const std::lock_guard lock(mutex_);
  return {pushed_, pushed_bytes_, finished_};
}

platform::DWORD RequestQueue::Error() {
  const std::lock_guard lock(mutex_);
  return error_;
}

std::uint64_t RequestQueue::FileHeld() {
  const std::lock_guard lock(mutex_);
  return file_end_;
}

std::size_t RequestQueue::MemoryHeld() {
  const std::lock_guard lock(mutex_);
  return memory_bytes_ + collecting_.capacity();
}

}  // namespace tarvil
