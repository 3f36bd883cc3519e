// The text cap of the fuzz harnesses: small, so that an input that asks for a report of tens of
// megabytes costs milliseconds, while every walk still meets its cap.
#pragma once

#include <cstddef>

namespace tarvil {

inline constexpr std::size_t kFuzzTextCap = std::size_t{4} * 1024;

}  // namespace tarvil
