// DigestFile: one pass over a file's bytes that gives its MD5, SHA-1 and SHA-256 digests, its
// byte entropy (whole and per range), its image checksum and its image's Authenticode digests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "filefacts/authenticode_digest.h"
#include "filefacts/range_entropy.h"
#include "filefacts/read_ahead.h"
#include "platform/sha_digests.h"
#include "platform/win_types.h"

namespace tarvil {

// What the pass needs to know of the file before its first byte: read from its front.
struct FileDigestsSetup {
  // The file offset of the optional header's CheckSum field; none: no checksum is computed.
  std::optional<std::uint64_t> checksum_field;
  // The ranges whose entropy is asked for (the sections' raw data), in any order.
  std::span<const ByteRange> ranges;
  // Where the image's signed digest leaves bytes out; none: no Authenticode digest is taken.
  std::optional<AuthenticodeLayout> authenticode;
  // The algorithms it is taken with (SHA-256 always).
  AuthenticodeAlgorithms authenticode_algorithms;
};

struct FileDigests {
  std::uint64_t bytes_read = 0;
  std::array<std::uint8_t, 16> md5{};
  // ERROR_SUCCESS, or why the system gave no SHA digests (then sha1 and sha256 are zeros).
  platform::DWORD sha_error = 0;
  std::array<std::uint8_t, platform::ShaDigestSize(platform::ShaAlgorithm::kSha1)> sha1{};
  std::array<std::uint8_t, platform::ShaDigestSize(platform::ShaAlgorithm::kSha256)> sha256{};
  double entropy = 0.0;
  std::vector<RangeEntropyResult> range_entropy;  // one per range taken, in the order given
  bool ranges_truncated = false;                  // more ranges than RangeEntropy takes
  std::optional<std::uint32_t> checksum;          // when a field was named
  AuthenticodeDigests authentihash;               // when a layout was given, per algorithm
};

// Reads the rest of `reader` once. MD5 runs on this thread as the pieces come; SHA-256 with the
// checksum, SHA-1 with the byte counts, and the Authenticode digests (when a layout is given) run
// on up to three more threads that take the same pieces, each costing less than MD5 (the
// Authenticode thread with SHA-256 alone; a file that ends within the reader's front and one
// piece is done on this thread alone). `first` is
// the piece the caller has taken already with reader.Acquire() (the front it has looked at), or
// empty when it has taken none. A reader of ReadAhead::kMostPieces pieces lets the threads'
// paces differ most.
[[nodiscard]] FileDigests DigestFile(ReadAhead& reader, std::span<const std::uint8_t> first,
                                     std::uint64_t length, const FileDigestsSetup& setup);

}  // namespace tarvil
