// The sequential byte stream of a file: reading an open file front to back in pieces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_mapping.h"

namespace platform {

// Tells the system that `file` will be read once from start to end, so it reads ahead.
void AdviseSequential(const UniqueFd& file);

// Reads the next bytes of `file` into `buffer`, up to `size` of them, retrying interrupted reads.
// The count read; 0 at the end of the file and after a read error, which are not told apart.
[[nodiscard]] std::size_t ReadSome(const UniqueFd& file, std::uint8_t* buffer, std::size_t size);

}  // namespace platform
