// A CLR header with its metadata root, placed in a test image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/pe_image_builder.h"

namespace tarvil::test {

struct ClrValues {
  std::uint32_t cb = 72;
  std::uint16_t MajorRuntimeVersion = 2;
  std::uint16_t MinorRuntimeVersion = 5;
  std::uint32_t Flags = 0x1;  // COMIMAGE_FLAGS_ILONLY
  std::uint32_t EntryPointToken = 0x06000001;
  std::uint32_t StrongNameSignatureRva = 0;
  std::uint32_t StrongNameSignatureSize = 0;
  // The metadata directory: none puts it at the root laid out behind the header, with the root's
  // size (its fixed start, the version string and the Flags and Streams words).
  std::optional<std::uint32_t> MetaDataRva;
  std::optional<std::uint32_t> MetaDataSize;
  // The metadata root.
  std::uint32_t Signature = 0x424A5342;  // "BSJB"
  std::uint16_t MajorVersion = 1;
  std::uint16_t MinorVersion = 1;
  std::string version = "v4.0.30319";
  // None: the version's length with its terminator, rounded up to four.
  std::optional<std::uint32_t> Length;
};

// The offset of the metadata root in the CLR section.
inline constexpr std::uint32_t kClrMetadataOffset = 0x48;

// A section ".text" at `rva` holding the 72-byte header and, at kClrMetadataOffset, the metadata
// root; data directory entry 14 points at the header. `exact_raw_size` gives the section raw data
// of exactly its size, so that when it is the last section the file ends with the root.
PeImageBuilder& AddClr(PeImageBuilder& image, const ClrValues& values, std::uint32_t rva = 0x2000,
                       bool exact_raw_size = false);

}  // namespace tarvil::test
