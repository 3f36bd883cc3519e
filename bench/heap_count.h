// The heap a bench program allocates, counted by the replaced operator new of heap_count.cpp.
#pragma once

#include <cstddef>

namespace tarvil::bench {

// Starts a new peak at the heap in use now, and gives that.
std::size_t ResetHeapPeak();
// The most the heap has held since the last reset.
std::size_t HeapPeak();

}  // namespace tarvil::bench
