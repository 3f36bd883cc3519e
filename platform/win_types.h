// The Windows scalar types under their own names, shared by every platform header.
#pragma once

#include <cstdint>

namespace platform {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using ULONGLONG = std::uint64_t;
using UINT = unsigned int;
using BOOL = int;
using BOOLEAN = std::uint8_t;

}  // namespace platform
