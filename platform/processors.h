// How many processors the program may run on, for the number of workers of a batch.
#pragma once

namespace platform {

// The processors this process may be scheduled on (its affinity, which a container or taskset
// narrows), at least 1.
[[nodiscard]] unsigned UsableProcessorCount();

}  // namespace platform
