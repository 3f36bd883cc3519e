// The TLS directory of an image: its fields and the callback addresses.
#pragma once

#include <cstdint>
#include <optional>

#include "pe/pe_layout.h"
#include "pe/pe_records.h"
#include "pe/record_fields.h"
#include "platform/byte_view.h"

namespace tarvil {

// Callbacks past this many are not read: an image runs a handful, and the loader calls each.
inline constexpr std::uint32_t kTlsCallbackLimit = 65536;

// The record of either layout, widened: the four addresses are virtual addresses (32 bits in
// PE32, 64 in PE32+).
struct TlsDirectoryFields {
  platform::ULONGLONG StartAddressOfRawData = 0;
  platform::ULONGLONG EndAddressOfRawData = 0;
  platform::ULONGLONG AddressOfIndex = 0;
  platform::ULONGLONG AddressOfCallBacks = 0;
  platform::DWORD SizeOfZeroFill = 0;
  platform::DWORD Characteristics = 0;
};

// Each copied from the field of the same name of the record in the image's layout.
inline constexpr platform::RecordField kTlsDirectoryFields[] = {
    TARVIL_RECORD_FIELD(TlsDirectoryFields, StartAddressOfRawData),
    TARVIL_RECORD_FIELD(TlsDirectoryFields, EndAddressOfRawData),
    TARVIL_RECORD_FIELD(TlsDirectoryFields, AddressOfIndex),
    TARVIL_RECORD_FIELD(TlsDirectoryFields, AddressOfCallBacks),
    TARVIL_RECORD_FIELD(TlsDirectoryFields, SizeOfZeroFill),
    TARVIL_RECORD_FIELD(TlsDirectoryFields, Characteristics),
};
static_assert(platform::InRecordOrder(kTlsDirectoryFields, sizeof(TlsDirectoryFields)));

struct TlsDirectoryFacts {
  platform::IMAGE_DATA_DIRECTORY directory{};  // the entry as stored
  std::uint64_t offset = 0;                    // the record's file offset
  platform::OptionalHeaderLayout layout = platform::OptionalHeaderLayout::kPe32;
  TlsDirectoryFields fields;
  // The callback array: AddressOfCallBacks minus ImageBase, and where a section holds it. Both
  // none when AddressOfCallBacks is zero (no callbacks) or names no RVA.
  std::optional<std::uint32_t> callbacks_rva;
  std::optional<std::uint64_t> callbacks_offset;
};

// One entry of the callback array: a virtual address in the image's word size, and its RVA
// (none when the address is below ImageBase or 4 GiB or more above it).
struct TlsCallback {
  std::uint32_t index = 0;
  platform::ULONGLONG address = 0;
  std::optional<std::uint32_t> rva;
};

enum class TlsProblemKind {
  kNotInSection,             // no section holds the directory's RVA: nothing is read
  kPastEndOfFile,            // the record does not lie wholly in the file: nothing is read
  kCallbacksBelowImageBase,  // AddressOfCallBacks lies below ImageBase
  kCallbacksOutsideImage,    // AddressOfCallBacks lies 4 GiB or more above ImageBase
  kCallbacksNotInSection,    // no section holds the array's RVA
  kCallbacksPastEndOfFile,   // the array runs into the end of the file without its zero
  kCallbacksPastLimit,       // the array holds more than kTlsCallbackLimit entries
  kCount,                    // not a value: how many there are, which the scan's names cover
};

struct TlsProblem {
  TlsProblemKind kind = TlsProblemKind::kNotInSection;
  std::optional<std::uint64_t> offset;  // the file offset where reading stopped, when known
  std::uint64_t callbacks_read = 0;
};

class TlsVisitor {
 public:
  TlsVisitor() = default;
  TlsVisitor(const TlsVisitor&) = delete;
  TlsVisitor& operator=(const TlsVisitor&) = delete;

  virtual void OnTlsDirectory(const TlsDirectoryFacts& facts) = 0;
  // False when the visitor wants no more: the walk stops there.
  [[nodiscard]] virtual bool OnCallback(const TlsCallback& callback) = 0;
  virtual void OnProblem(const TlsProblem& problem) = 0;

 protected:
  ~TlsVisitor() = default;
};

// Reads the TLS directory of data directory entry 9 in `layout`'s record (none when the optional
// header has no such entry or its VirtualAddress is zero: then nothing is called), then the
// callback array at AddressOfCallBacks - ImageBase as a loaded image shows it, up to its zero
// entry, the end of the file or kTlsCallbackLimit entries.
void ReadTlsDirectory(platform::ByteView file, const platform::ImageFrame& frame,
                      TlsVisitor& visitor);

}  // namespace tarvil
