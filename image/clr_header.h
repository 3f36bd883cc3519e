// The CLR header of a .NET image: runtime version, flags and the metadata root's version string.
#pragma once

#include <cstdint>
#include <optional>

#include "pe/pe_layout.h"
#include "pe/pe_records.h"
#include "pe/record_fields.h"
#include "platform/byte_view.h"

namespace tarvil {

// The metadata root begins with "BSJB".
inline constexpr platform::DWORD kMetadataSignature = 0x424A5342;
// The version string takes at most 256 bytes: 255 and its terminator, padded to four.
inline constexpr std::uint32_t kMetadataVersionLimit = 256;

// The fixed start of the metadata root, as stored.
struct MetadataRootFields {
  platform::DWORD Signature = 0;
  platform::WORD MajorVersion = 0;
  platform::WORD MinorVersion = 0;
  platform::DWORD Reserved = 0;
  platform::DWORD Length = 0;  // the bytes the version string takes, terminator and padding in
};
static_assert(sizeof(MetadataRootFields) == 16);

inline constexpr platform::RecordField kMetadataRootFields[] = {
    TARVIL_RECORD_FIELD(MetadataRootFields, Signature),
    TARVIL_RECORD_FIELD(MetadataRootFields, MajorVersion),
    TARVIL_RECORD_FIELD(MetadataRootFields, MinorVersion),
    TARVIL_RECORD_FIELD(MetadataRootFields, Reserved),
    TARVIL_RECORD_FIELD(MetadataRootFields, Length),
};
static_assert(platform::InRecordOrder(kMetadataRootFields, sizeof(MetadataRootFields)));

struct ClrHeaderFacts {
  platform::IMAGE_DATA_DIRECTORY directory{};  // data directory entry 14 as stored
  std::uint64_t offset = 0;                    // the header's file offset
  platform::IMAGE_COR20_HEADER header{};       // as stored
  // The metadata root at header.MetaData, when a section holds it and its 16 fixed bytes lie in
  // the file; its version string (when the signature is "BSJB") up to the first zero byte within
  // Length bytes, cut at the metadata's Size, the end of the file and kMetadataVersionLimit.
  std::optional<std::uint64_t> metadata_offset;
  std::optional<MetadataRootFields> metadata;
  std::optional<platform::ByteView> version;
};

enum class ClrProblemKind {
  kNotInSection,               // no section holds the header's RVA: nothing is read
  kPastEndOfFile,              // the header does not lie wholly in the file: nothing is read
  kMetadataNotInSection,       // no section holds the metadata's RVA
  kMetadataPastEndOfFile,      // the root's fixed start does not lie wholly in the file
  kNoMetadataSignature,        // the root does not start with "BSJB": no version is read
  kVersionLengthPastMetadata,  // Length runs past the metadata's Size, the file or the limit
  kCount,                      // not a value: how many there are, which the scan's names cover
};

struct ClrProblem {
  ClrProblemKind kind = ClrProblemKind::kNotInSection;
  std::optional<std::uint64_t> offset;  // where the unreadable part lies, when known
};

class ClrVisitor {
 public:
  ClrVisitor() = default;
  ClrVisitor(const ClrVisitor&) = delete;
  ClrVisitor& operator=(const ClrVisitor&) = delete;

  virtual void OnClrHeader(const ClrHeaderFacts& facts) = 0;
  // A problem of the header comes alone; one of its metadata root after the header's facts.
  virtual void OnProblem(const ClrProblem& problem) = 0;

 protected:
  ~ClrVisitor() = default;
};

// Reads the CLR header of data directory entry 14 (none when the optional header in `layout` has
// no such entry or its VirtualAddress is zero: then nothing is called) and its metadata root,
// converting RVAs as a loaded image shows them (LoadedImageRvaToFileOffset).
void ReadClrHeader(platform::ByteView file, const platform::ImageFrame& frame, ClrVisitor& visitor);

}  // namespace tarvil
