// RangeDigests: the MD5 and SHA-256 digests, entropy and kind of byte ranges of a stream (a
// file's sections, overlay and resources), in the one pass that reads it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "filefacts/content_magic.h"
#include "filefacts/piece_hand_off.h"

namespace tarvil {

// A range whose digests are asked for. Every range gets its SHA-256 digest and its kind; MD5
// and entropy where asked.
struct DigestRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool md5 = false;
  bool entropy = false;
};

struct RangeDigest {
  std::uint64_t counted = 0;  // bytes of the range that the stream held
  ContentMagic magic = ContentMagic::kOther;
  // False for a range past the cap on the bytes digested: it has its kind and no digest.
  bool digested = false;
  std::optional<std::array<std::uint8_t, 16>> md5;
  // None also where the system gave no SHA-256 digest.
  std::optional<std::array<std::uint8_t, 32>> sha256;
  std::optional<double> entropy;  // bits per byte
};

// Ranges are cut at the stream's length, then ranges of the same bytes share one digest, so
// that repeats cost nothing more. The ranges' starts are sorted once and swept as the pieces
// come: each piece goes to the ranges it meets, so the work is the bytes digested plus a
// constant per range and per piece it spans. Distinct ranges that overlap can still ask for far
// more bytes than the stream has (a section table of 65535 entries, each from its own offset to
// the end): the bytes digested are capped at kDigestedPerByte times the stream's length plus
// kDigestedBeside, taken by the distinct ranges in the order given, and every range from the
// first that does not fit on is left undigested. The memory is a few hundred bytes per range
// taken, and a digest's state (some 3 KiB with its entropy counts) per range being digested, of
// which there are at most kMostDigestedAtOnce at any offset: a range that starts where that
// many are being digested is left undigested too.
//
// The work is split over two consumers of the pass: one for MD5, one for SHA-256, the entropy
// counts and the kinds, so that on threads apart a range covering the whole file costs the
// pass no more time than its own MD5.
class RangeDigests {
 public:
  // Far above the sections the entropy lists, an overlay and the resources an object shows of
  // a real file.
  static constexpr std::size_t kMaxRanges = 16384;
  static constexpr std::uint64_t kDigestedPerByte = 4;
  static constexpr std::uint64_t kDigestedBeside = std::uint64_t{64} << 20;
  static constexpr std::size_t kMostDigestedAtOnce = 1024;

  // The cap on the bytes digested for a stream of `stream_length` bytes.
  [[nodiscard]] static std::uint64_t DigestedCap(std::uint64_t stream_length);

  // The first kMaxRanges ranges are taken; `stream_length` is the length the stream will have.
  // `digested_cap` is the cap on the bytes digested (another than DigestedCap for tests only).
  RangeDigests(std::span<const DigestRange> ranges, std::uint64_t stream_length);
  RangeDigests(std::span<const DigestRange> ranges, std::uint64_t stream_length,
               std::uint64_t digested_cap, std::size_t most_at_once = kMostDigestedAtOnce);
  RangeDigests(const RangeDigests&) = delete;
  RangeDigests& operator=(const RangeDigests&) = delete;
  ~RangeDigests();

  // The two lanes, for a caller that gives each piece to both; none when there is no range, so
  // that such a pass costs nothing more.
  [[nodiscard]] std::span<PieceConsumer* const> Consumers() const {
    return std::span(consumers_).first(consumer_count_);
  }
  // The same two lanes apart: SHA-256 with the entropy counts and the kinds, which is lighter
  // than MD5 and may share a thread; MD5, none when no range asks for it. Null when there is
  // no range.
  [[nodiscard]] PieceConsumer* ShaLaneConsumer() const;
  [[nodiscard]] PieceConsumer* Md5LaneConsumer() const;
  // Ends the stream, once the consumers are done with every piece.
  void Finish();

  // After Finish: one result per range taken, in the order given.
  [[nodiscard]] std::span<const RangeDigest> Results() const { return results_; }
  // Whether ranges were given past kMaxRanges (those have no result).
  [[nodiscard]] bool Truncated() const { return truncated_; }
  // Whether a range was left undigested by the cap on the bytes digested.
  [[nodiscard]] bool DigestsTruncated() const { return digests_truncated_; }

  // One range of distinct bytes, as the sweeps take it.
  struct Distinct {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    bool md5 = false;
    bool entropy = false;
    bool digested = false;
  };
  class Md5Lane;
  class ShaLane;

 private:
  std::vector<Distinct> distinct_;
  std::vector<std::uint32_t> distinct_of_;  // per range taken: its distinct range
  std::vector<DigestRange> asked_;          // per range taken: what it asks for
  std::unique_ptr<Md5Lane> md5_lane_;
  std::unique_ptr<ShaLane> sha_lane_;
  PieceConsumer* consumers_[2] = {};
  std::size_t consumer_count_ = 0;
  std::vector<RangeDigest> results_;
  bool truncated_ = false;
  bool digests_truncated_ = false;
};

}  // namespace tarvil
