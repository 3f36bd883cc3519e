// The TLS directory of either layout with its callback array, placed in a test image.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tests/support/pe_image_builder.h"

namespace tarvil::test {

// The record's field values (virtual addresses, cut to 32 bits in PE32) and the callbacks.
struct TlsValues {
  std::uint64_t StartAddressOfRawData = 0;
  std::uint64_t EndAddressOfRawData = 0;
  std::uint64_t AddressOfIndex = 0;
  // None: the virtual address of the callback array laid out behind the record.
  std::optional<std::uint64_t> AddressOfCallBacks;
  std::uint32_t SizeOfZeroFill = 0;
  std::uint32_t Characteristics = 0;
  std::vector<std::uint64_t> callbacks;
  bool terminated = true;  // false: no zero entry ends the array
};

// The offset of the callback array in the TLS section.
inline constexpr std::uint32_t kTlsCallbackArrayOffset = 0x40;

// A section ".tls" at `rva` holding the record (24 or 40 bytes) and, at kTlsCallbackArrayOffset,
// the callback array in the layout's word size; data directory entry 9 points at the record.
// `exact_raw_size` gives the section raw data of exactly its size, so that when it is the last
// section the file ends with the array.
PeImageBuilder& AddTls(PeImageBuilder& image, const TlsValues& values, std::uint32_t rva = 0x6000,
                       bool exact_raw_size = false);

}  // namespace tarvil::test
