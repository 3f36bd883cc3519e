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
      DeliverKept(object.kept_);
      Deliver(bytes);
      return;
    }
  }
  Keep(object, bytes);
}

void ObjectOrder::Keep(Object& object, std::string_view bytes) {
  object.kept_.memory.append(bytes);
  TakeMemory(bytes.size());
  if (object.kept_.memory.size() > limits_.object_memory && SpillOrTakeOutput(object)) {
    DeliverKept(object.kept_);
  }
}

bool ObjectOrder::MayTakeOutput(const Object& object) {
  if (output_held_) return false;
  // Unordered, the output is taken only for want of a block: an object that holds it while
  // under way keeps the finished ones waiting.
  return keep_order_ ? next_ == object.sequence_ : !spill_.HasRoom();
}

bool ObjectOrder::SpillOrTakeOutput(Object& object) {
  std::string& memory = object.kept_.memory;
  std::size_t spilled = 0;
  while (spilled < memory.size() && error_ == platform::ERROR_SUCCESS) {
    std::size_t written = 0;
    const platform::DWORD error =
        spill_.Append(object.kept_.spilled, std::string_view(memory).substr(spilled), written);
    spilled += written;
    if (error != platform::ERROR_SUCCESS) {
      Fail(error);
      break;
    }
    if (spilled == memory.size()) break;
    // The file is full.
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] {
      if (error_ != platform::ERROR_SUCCESS) return true;
      if (MayTakeOutput(object)) output_held_ = object.live_ = true;
      return object.live_ || spill_.HasRoom();
    });
    if (object.live_) break;
  }
  memory.erase(0, spilled);
  GiveMemory(spilled);
  // A buffer that once took one very large piece does not stay that large.
  if (memory.capacity() > 2 * limits_.object_memory && memory.size() <= limits_.object_memory) {
    std::string(memory).swap(memory);
  }
  return object.live_;
}

void ObjectOrder::Deliver(std::string_view bytes) {
  if (error_ != platform::ERROR_SUCCESS) return;
  if (const platform::DWORD error = destination_.Write(bytes); error != platform::ERROR_SUCCESS) {
    Fail(error);
  }
}

void ObjectOrder::Release(Kept& kept) {
  if (kept.spilled.blocks.empty()) return;
  spill_.Release(kept.spilled);
  // Through the lock, so that a thread between its look at the file and its wait hears it.
  { const std::lock_guard lock(mutex_); }
  room_.notify_all();
}

void ObjectOrder::DeliverKept(Kept& kept) {
  if (kept.spilled.length != 0 && error_ == platform::ERROR_SUCCESS) {
    if (const platform::DWORD error =
            spill_.ReadBack(kept.spilled, [this](std::string_view piece) { Deliver(piece); });
        error != platform::ERROR_SUCCESS) {
      Fail(error);
    }
  }
  Release(kept);
  Deliver(kept.memory);
  GiveMemory(kept.memory.size());
  std::string().swap(kept.memory);
}

void ObjectOrder::End(Object& object, bool written) {
  if (written) Put(object, "\n");
  std::unique_lock lock(mutex_);
  if (!keep_order_) {
    if (!object.live_) {
      room_.wait(lock, [&] { return !output_held_ || error_ != platform::ERROR_SUCCESS; });
      if (output_held_) {
        // Failed while another wrote: nothing more is written.
        lock.unlock();
        Release(object.kept_);
        GiveMemory(object.kept_.memory.size());
        std::string().swap(object.kept_.memory);
        return;
      }
      output_held_ = object.live_ = true;
      lock.unlock();
      DeliverKept(object.kept_);
      lock.lock();
    }
    output_held_ = false;
    lock.unlock();
    room_.notify_all();
    return;
  }
  if (!object.live_ && next_ == object.sequence_ && !output_held_) {
    output_held_ = object.live_ = true;
    lock.unlock();
    DeliverKept(object.kept_);
    lock.lock();
  }
  if (!object.live_) {
    // It waits for its turn: in memory while the finished objects' share allows, else on disk.
    const std::size_t size = object.kept_.memory.size();
    if (waiting_memory_ + size <= limits_.waiting_memory) {
      waiting_memory_ += size;
    } else {
      lock.unlock();
      if (SpillOrTakeOutput(object)) {
        DeliverKept(object.kept_);
      } else if (!object.kept_.memory.empty()) {
        // Only after a failure is anything left: nothing more is written.
        GiveMemory(object.kept_.memory.size());
        std::string().swap(object.kept_.memory);
      }
      lock.lock();
    }
  }
  if (object.live_) {
    next_ = object.sequence_ + 1;
    WriteFinished(lock);
    return;
  }
  Slot& slot = slots_[object.sequence_ % limits_.window];
  slot.kept = std::move(object.kept_);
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
      waiting_memory_ -= slot.kept.memory.size();
      finished.push_back(std::move(slot));
      slot = Slot();
    }
    if (finished.empty()) break;
    lock.unlock();
    for (Slot& slot : finished) DeliverKept(slot.kept);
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
