// FileTimeFromUnixTime: the same arithmetic on every system.
#include <cstdint>
#include <limits>

#include "platform/file_attributes.h"

namespace platform {

// Times before 1601 leave the ticks at 0, and times too late for the signed 64-bit range get its
// largest value.
FILETIME FileTimeFromUnixTime(std::int64_t seconds, std::uint32_t nanoseconds) {
  constexpr std::int64_t kTicksPerSecond = 10'000'000;
  constexpr std::int64_t kLastTicks = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kLastSeconds = kLastTicks / kTicksPerSecond - kSecondsFrom1601To1970;
  std::int64_t ticks = 0;
  // Checked first, so that the multiplication below cannot overflow.
  if (seconds >= kLastSeconds) {
    ticks = kLastTicks;
  } else if (seconds >= -kSecondsFrom1601To1970) {
    // Nanoseconds are cut to whole 100 ns ticks: 250 adds 2.
    ticks = (seconds + kSecondsFrom1601To1970) * kTicksPerSecond +
            static_cast<std::int64_t>(nanoseconds % 1'000'000'000u / 100u);
  }
  const auto bits = static_cast<std::uint64_t>(ticks);
  return FILETIME{static_cast<DWORD>(bits), static_cast<DWORD>(bits >> 32)};
}

}  // namespace platform
