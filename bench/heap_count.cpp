// The replaced operator new and delete that count the heap in use and its peak.
#include "bench/heap_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> heap_in_use{0};
std::atomic<std::size_t> heap_peak{0};

}  // namespace

namespace tarvil::bench {

std::size_t ResetHeapPeak() {
  const std::size_t now = heap_in_use.load();
  heap_peak = now;
  return now;
}

std::size_t HeapPeak() { return heap_peak.load(); }

}  // namespace tarvil::bench

void* operator new(std::size_t size) {
  // A header in front of each block keeps its size for operator delete.
  void* block = std::malloc(size + sizeof(std::max_align_t));
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  const std::size_t now = heap_in_use += size;
  std::size_t peak = heap_peak;
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(block) + sizeof(std::max_align_t);
}

void operator delete(void* pointer) noexcept {
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - sizeof(std::max_align_t);
  heap_in_use -= *static_cast<std::size_t*>(block);
  std::free(block);
}

void operator delete(void* pointer, std::size_t) noexcept { operator delete(pointer); }
