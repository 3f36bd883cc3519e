// ObjectOrder: where the workers' objects meet the one output, in input order or each as it is
// done, with a bounded amount of them held in memory.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_error.h"
#include "scan/file_object.h"
#include "scan/spill_file.h"

namespace tarvil {

// The one output of a batch. Only one thread at a time writes to it.
class ByteDestination {
 public:
  // Writes all of `bytes`; the Windows code of a failure.
  virtual platform::DWORD Write(std::string_view bytes) = 0;

 protected:
  ~ByteDestination() = default;
};

struct OrderLimits {
  // The bytes an object under way keeps in memory; past them they go to the spill file.
  std::size_t object_memory = 64 * 1024;
  // The bytes that all finished objects waiting for their turn keep in memory together.
  std::size_t waiting_memory = 4 * 1024 * 1024;
  // How many objects past the one whose turn it is may be under way or wait: what a waiting
  // object costs beyond its bytes is then bounded too.
  std::uint64_t window = 4096;
};

// In order, the object whose turn it is goes straight to the output as it is written ("live");
// the others are kept, in memory up to the limits and in the spill file beyond them, until
// their turn comes. When an object ends, the thread that wrote it writes every finished one
// that follows, and the first unfinished one becomes live at its next write. Unordered, each
// object is kept until it ends and then written whole.
//
// The spill file has a bound (SpillLimits). An object that needs a block when the file is full
// waits, as a worker waits for the window, until a block comes back or the object may take
// the output: in order when its turn has come, unordered when no one else writes. Then it is
// live and writes straight on. A live object never needs the file, and the oldest object
// under way always comes to be live, so the waits end.
//
// Every sequence number from 0 up must be started and ended once, each by one thread; the
// threads share nothing else.
class ObjectOrder {
 public:
  ObjectOrder(ByteDestination& destination, bool keep_order, SpillFile& spill,
              OrderLimits limits = {});
  ObjectOrder(const ObjectOrder&) = delete;
  ObjectOrder& operator=(const ObjectOrder&) = delete;

  // What an object keeps until it may be written: its older bytes in the file, then these.
  struct Kept {
    SpillFile::Stream spilled;
    std::string memory;
  };

  class Object final : public JsonByteSink {
   public:
    Object(ObjectOrder& order, std::uint64_t sequence) : order_(order), sequence_(sequence) {}
    void Write(std::string_view bytes) override { order_.Put(*this, bytes); }

   private:
    friend class ObjectOrder;
    ObjectOrder& order_;
    std::uint64_t sequence_;
    bool live_ = false;  // this object holds the output
    Kept kept_;
  };

  // Waits until object `sequence` may start: in order, until fewer than `window` objects lie
  // between it and the one whose turn it is. False once the output has failed.
  [[nodiscard]] bool WaitForRoom(std::uint64_t sequence);
  // Whether object `sequence` may start now, without waiting.
  [[nodiscard]] bool HasRoomFor(std::uint64_t sequence);

  // Ends the object, with its line end when it was written (an object left out has no bytes),
  // and writes what may now be written.
  void End(Object& object, bool written);

  // The code of the first failure (of the output, or of the spill file), ERROR_SUCCESS if none.
  [[nodiscard]] platform::DWORD Error();
  // Stops the batch as a failure does, with `error`; the first one stays.
  void Fail(platform::DWORD error);

  // The bytes of objects held in memory now, for the tests of the bounds.
  [[nodiscard]] std::size_t MemoryHeld() const { return memory_held_.load(); }

 private:
  struct Slot {
    bool done = false;
    Kept kept;
  };

  void Put(Object& object, std::string_view bytes);
  // Keeps `bytes` with the object; past `object_memory` its memory goes to the spill file.
  void Keep(Object& object, std::string_view bytes);
  // Moves what the object holds in memory to the spill file, waiting while the file is full;
  // true when the object took the output instead, its kept bytes not yet written.
  [[nodiscard]] bool SpillOrTakeOutput(Object& object);
  // Under the lock: whether the object may take the output while the spill file is full.
  [[nodiscard]] bool MayTakeOutput(const Object& object);
  // Writes bytes kept in memory and in the spill file, then lets them go. Only the thread
  // that holds the output calls these, without the lock.
  void Deliver(std::string_view bytes);
  void DeliverKept(Kept& kept);
  // Gives the kept bytes' blocks back, written or not, and wakes those who wait for them.
  void Release(Kept& kept);
  // With the output held and `next_` the object whose turn it is: writes every finished object
  // from there on, then lets the output go.
  void WriteFinished(std::unique_lock<std::mutex>& lock);
  void TakeMemory(std::size_t bytes) { memory_held_ += bytes; }
  static constexpr std::size_t kTakenTogether = 64;
  void GiveMemory(std::size_t bytes) { memory_held_ -= bytes; }

  ByteDestination& destination_;
  const bool keep_order_;
  SpillFile& spill_;
  const OrderLimits limits_;

  std::mutex mutex_;
  // For room in the window, a block of the spill file, the output, or a failure.
  std::condition_variable room_;
  std::vector<Slot> slots_;             // by sequence modulo the window
  std::atomic<std::uint64_t> next_{0};  // the object whose turn it is; written under mutex_
  bool output_held_ = false;            // a thread writes to the output now
  std::size_t waiting_memory_ = 0;      // of finished objects kept in memory
  std::atomic<platform::DWORD> error_{platform::ERROR_SUCCESS};
  std::atomic<std::size_t> memory_held_{0};
};

}  // namespace tarvil
