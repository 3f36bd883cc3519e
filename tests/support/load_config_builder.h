// Load configuration records of either layout, and placing one in a test image.
#pragma once

#include <cstdint>

#include "tests/support/pe_image_builder.h"

namespace tarvil::test {

// The field values of a load configuration; in the PE32 layout the 64-bit ones are cut to 32.
struct LoadConfigValues {
  // 0: the full record size of the layout (72 or 112; 92 or 148 with the guard fields)
  std::uint32_t Size = 0;
  std::uint32_t TimeDateStamp = 0;
  std::uint16_t MajorVersion = 0;
  std::uint16_t MinorVersion = 0;
  std::uint32_t GlobalFlagsClear = 0;
  std::uint32_t GlobalFlagsSet = 0;
  std::uint32_t CriticalSectionDefaultTimeout = 0;
  std::uint64_t DeCommitFreeBlockThreshold = 0;
  std::uint64_t DeCommitTotalFreeThreshold = 0;
  std::uint64_t LockPrefixTable = 0;
  std::uint64_t MaximumAllocationSize = 0;
  std::uint64_t VirtualMemoryThreshold = 0;
  std::uint64_t ProcessAffinityMask = 0;
  std::uint32_t ProcessHeapFlags = 0;
  std::uint16_t CSDVersion = 0;
  std::uint16_t Reserved1 = 0;
  std::uint64_t EditList = 0;
  std::uint64_t SecurityCookie = 0;
  std::uint64_t SEHandlerTable = 0;
  std::uint64_t SEHandlerCount = 0;
  // The control-flow guard fields follow only when asked for.
  bool control_flow_guard = false;
  std::uint64_t GuardCFCheckFunctionPointer = 0;
  std::uint64_t GuardCFDispatchFunctionPointer = 0;
  std::uint64_t GuardCFFunctionTable = 0;
  std::uint64_t GuardCFFunctionCount = 0;
  std::uint32_t GuardFlags = 0;
};

// The record's bytes in the PE32 (72 bytes) or PE32+ (112 bytes) layout, or with the guard
// fields 92 or 148.
Bytes LoadConfigRecord(bool pe32_plus, const LoadConfigValues& values);

// Adds a section ".rdata" at `rva` holding `record` and points data directory entry 10 at it
// with `directory_size` (0: the record's length).
PeImageBuilder& AddLoadConfig(PeImageBuilder& builder, const Bytes& record,
                              std::uint32_t rva = 0x2000, std::uint32_t directory_size = 0);

}  // namespace tarvil::test
