// ObjectOrder: the hand-over of the output from object to object, and what waits meanwhile.
#include "scan/object_order.h"

#include <utility>

namespace tarvil {

ObjectOrder::ObjectOrder(ByteDestination& destination, bool keep_order, SpillFile& spill,
                         OrderLimits limits)
    : destination_(destination),
      keep_order_(keep_order),
      spill_(spill),
      limits_(limits),
      slots_(keep_order ? limits.window : 0) {}

bool ObjectOrder::WaitForRoom(std::uint64_t sequence) {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [&] {
    return error_ != platform::ERROR_SUCCESS || !keep_order_ || sequence < next_ + limits_.window;
  });
  return error_ == platform::ERROR_SUCCESS;
}

bool ObjectOrder::HasRoomFor(std::uint64_t sequence) {
  const std::lock_guard lock(mutex_);
  return !keep_order_ || sequence < next_ + limits_.window;
}

platform::DWORD ObjectOrder::Error() { return error_; }

void ObjectOrder::Fail(platform::DWORD error) {
  {
    const std::lock_guard lock(mutex_);
    platform::DWORD none = platform::ERROR_SUCCESS;
    (void)error_.compare_exchange_strong(none, error);
  }
  room_.notify_all();
}

void ObjectOrder::Put(Object& object, std::string_view bytes) {
  if (error_ != platform::ERROR_SUCCESS || bytes.empty()) return;
  if (object.live_) {
    Deliver(bytes);
    return;
  }
  // A cheap look first: the lock is taken only when the turn may have come.
  if (keep_order_ && next_ == object.sequence_) {
    {
      const std::lock_guard lock(mutex_);
      if (next_ == object.sequence_ && !output_held_) output_held_ = object.live_ = true;
    }
    if (object.live_) {
      DeliverKept(object.memory_, object.chunks_);
      Deliver(bytes);
      return;
    }
  }
  Keep(object, bytes);
}

void ObjectOrder::Keep(Object& object, std::string_view bytes) {
  object.memory_.append(bytes);
  TakeMemory(bytes.size());
  if (object.memory_.size() > limits_.object_memory) Spill(object.memory_, object.chunks_);
}

void ObjectOrder::Spill(std::string& memory, std::vector<SpillFile::Chunk>& chunks) {
  if (memory.empty()) return;
  SpillFile::Chunk chunk;
  const platform::DWORD error = spill_.Append(memory, chunk);
  if (error != platform::ERROR_SUCCESS) {
    Fail(error);
  } else {
    chunks.push_back(chunk);
  }
  GiveMemory(memory.size());
  memory.clear();
  // A buffer that once took one very large piece does not stay that large.
  if (memory.capacity() > 2 * limits_.object_memory) std::string().swap(memory);
}

void ObjectOrder::Deliver(std::string_view bytes) {
  if (error_ != platform::ERROR_SUCCESS) return;
  if (const platform::DWORD error = destination_.Write(bytes); error != platform::ERROR_SUCCESS) {
    Fail(error);
  }
}

void ObjectOrder::DeliverKept(std::string& memory, std::vector<SpillFile::Chunk>& chunks) {
  for (const SpillFile::Chunk& chunk : chunks) {
    if (error_ == platform::ERROR_SUCCESS) {
      if (const platform::DWORD error =
              spill_.ReadBack(chunk, [this](std::string_view piece) { Deliver(piece); });
          error != platform::ERROR_SUCCESS) {
        Fail(error);
      }
    }
    spill_.Release(chunk);
  }
  chunks.clear();
  Deliver(memory);
  GiveMemory(memory.size());
  std::string().swap(memory);
}

void ObjectOrder::End(Object& object, bool written) {
  if (written) Put(object, "\n");
  if (!keep_order_) {
    {
      const std::lock_guard output(unordered_output_);
      DeliverKept(object.memory_, object.chunks_);
    }
    return;
  }
  std::unique_lock lock(mutex_);
  if (!object.live_ && next_ == object.sequence_ && !output_held_) {
    output_held_ = object.live_ = true;
    lock.unlock();
    DeliverKept(object.memory_, object.chunks_);
    lock.lock();
  }
  if (object.live_) {
    next_ = object.sequence_ + 1;
    WriteFinished(lock);
    return;
  }
  // It waits for its turn: in memory while the finished objects' share allows, else on disk.
  const std::size_t size = object.memory_.size();
  if (waiting_memory_ + size <= limits_.waiting_memory) {
    waiting_memory_ += size;
  } else {
    lock.unlock();
    Spill(object.memory_, object.chunks_);
    lock.lock();
  }
  Slot& slot = slots_[object.sequence_ % limits_.window];
  slot.memory = std::move(object.memory_);
  slot.chunks = std::move(object.chunks_);
  slot.done = true;
  // Its turn may have come while it was kept, with no one left to write it.
  if (next_ == object.sequence_ && !output_held_) {
    output_held_ = true;
    WriteFinished(lock);
  }
}

void ObjectOrder::WriteFinished(std::unique_lock<std::mutex>& lock) {
  // The finished objects next in turn are taken out together, so that a run of small ones costs
  // one round of the lock, not one each.
  std::vector<Slot> finished;
  for (;;) {
    for (std::uint64_t sequence = next_; finished.size() < kTakenTogether; ++sequence) {
      Slot& slot = slots_[sequence % limits_.window];
      if (!slot.done) break;
      waiting_memory_ -= slot.memory.size();
      finished.push_back(std::move(slot));
      slot = Slot();
    }
    if (finished.empty()) break;
    lock.unlock();
    for (Slot& slot : finished) DeliverKept(slot.memory, slot.chunks);
    lock.lock();
    next_ += finished.size();
    finished.clear();
    room_.notify_all();
  }
  output_held_ = false;
  lock.unlock();
  room_.notify_all();
}

}  // namespace tarvil
