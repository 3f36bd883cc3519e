// The limits a scanned file's object is written under, and the layout rule of the scan.
#pragma once

#include <cstdint>
#include <string_view>

#include "job/contract/buffer_limits.h"
#include "pe/pe_layout.h"
#include "platform/byte_view.h"
#include "scan/file_object.h"

namespace tarvil {

// The scan reads an image whose Magic is neither 0x10b nor 0x20b as PE32+ in every build, as
// the 64-bit report program reads it, and says so in the object.
inline constexpr platform::LayoutRule kScanLayoutRule{platform::OptionalHeaderLayout::kPe32Plus};

struct ScanLimits {
  // Each area's JSON (the sections, the imports, the resources, the streams) stops at this many
  // bytes, the number of units at which the report's text of an area stops.
  std::uint64_t area_cap = kReportTextCap;
  // No object is larger: the stores that take JSON Lines refuse longer lines (16 MiB is the least
  // of their defaults), and a hostile file's object would otherwise cost more than a thousand
  // real ones. The list areas share what the fixed members leave (ObjectBudget).
  std::uint64_t max_object_size = kDefaultMaxObjectSize;
  // The fuzzy hashes (ssdeep, TLSH) beside the digests: asked for, as they cost several times the
  // rest of the pass.
  bool fuzzy_hashes = false;

  static constexpr std::uint64_t kDefaultMaxObjectSize = std::uint64_t{16} * 1024 * 1024;
  // The least bound the command line takes: room for the fixed members and some of every list.
  static constexpr std::uint64_t kLeastMaxObjectSize = std::uint64_t{1} * 1024 * 1024;
};

// WriteFileObject under other limits than the program's, which tests and benchmarks take.
[[nodiscard]] ScanOutcome WriteFileObject(const ScanRequest& request, const ScanLimits& limits,
                                          JsonByteSink& out);

// The object of bytes that are in memory and never were a file, under the name `name`: what
// WriteFileObject writes for a file of these bytes, but for what only a file system gives (the
// times, the attributes, the streams). A name too long for the bound is cut, as a path is, and
// says so; the bytes are read all the same.
[[nodiscard]] ScanOutcome WriteMemoryObject(std::u16string_view name, platform::ByteView bytes,
                                            const ScanLimits& limits, JsonByteSink& out);

}  // namespace tarvil
