// DigestFile: the reader's pieces go to MD5 here and to the other digests on the hand-off's
// threads, and back to the reader once all are done with them.
#include "filefacts/file_digests.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <span>

#include "filefacts/md5_digest.h"
#include "filefacts/pe_checksum.h"
#include "filefacts/piece_hand_off.h"

namespace tarvil {
namespace {

// A SHA digest beside one more consumer of the same thread, to share the work out evenly.
template <typename Beside>
class ShaAndMore final : public PieceConsumer {
 public:
  template <typename... Arguments>
  ShaAndMore(platform::ShaAlgorithm algorithm, Arguments&&... arguments)
      : sha_(algorithm), beside_(std::forward<Arguments>(arguments)...) {
    error_ = sha_.Start();
  }
  void Consume(std::span<const std::uint8_t> piece) override {
    sha_.Update(piece);
    beside_.Add(piece);
    if (also_ != nullptr) also_->Consume(piece);
  }
  // ERROR_SUCCESS with the digest in `digest`, or the system's code.
  [[nodiscard]] platform::DWORD Finish(std::span<std::uint8_t> digest) {
    return error_ == platform::ERROR_SUCCESS ? sha_.Finish(digest) : error_;
  }
  Beside& Other() { return beside_; }
  // A consumer that takes the same pieces on this thread, after this one's own work.
  void Add(PieceConsumer* also) { also_ = also; }

 private:
  platform::ShaDigest sha_;
  platform::DWORD error_ = platform::ERROR_SUCCESS;
  Beside beside_;
  PieceConsumer* also_ = nullptr;
};

}  // namespace

FileDigests DigestFile(ReadAhead& reader, std::span<const std::uint8_t> first, std::uint64_t length,
                       const FileDigestsSetup& setup) {
  FileDigests digests;
  ShaAndMore<PeChecksum> sha256(platform::ShaAlgorithm::kSha256, setup.checksum_field);
  ShaAndMore<RangeEntropy> sha1(platform::ShaAlgorithm::kSha1, setup.ranges);
  std::optional<AuthenticodeDigest> authenticode;
  if (setup.authenticode) authenticode.emplace(*setup.authenticode, setup.authenticode_algorithms);
  Md5Digest md5;
  RangeDigests range_digests(setup.digest_ranges, length);
  // The ranges' SHA-256 beside the file's, whose thread has the most room left; their MD5 on a
  // thread of its own, as heavy as this one's.
  sha256.Add(range_digests.ShaLaneConsumer());
  {
    // The same rule as the reader's own thread: a file within its front and one piece is read
    // before a thread would be of use.
    const bool threaded = length > ReadAhead::kFrontSize + ReadAhead::kPieceSize;
    PieceConsumer* consumers[PieceHandOff::kMaxConsumers] = {&sha256, &sha1};
    std::size_t consumer_count = 2;
    if (authenticode) consumers[consumer_count++] = &*authenticode;
    if (PieceConsumer* const md5_lane = range_digests.Md5LaneConsumer()) {
      consumers[consumer_count++] = md5_lane;
    }
    for (PieceConsumer* const more : setup.more_consumers) {
      if (consumer_count < std::size(consumers)) consumers[consumer_count++] = more;
    }
    const std::span<PieceConsumer* const> taken(consumers, consumer_count);
    PieceHandOff hand_off(taken, threaded);
    std::uint64_t given = 0;
    std::uint64_t released = 0;
    // Each piece is held until the hand-off is done with it; fewer than the ring holds, so the
    // reader runs ahead into the rest of it.
    const std::uint64_t most_held = std::min(PieceHandOff::kDepth, reader.Pieces() - 1);
    std::span<const std::uint8_t> piece = first.empty() ? reader.Acquire() : first;
    for (; !piece.empty(); piece = reader.Acquire()) {
      hand_off.Give(piece);
      ++given;
      md5.Update(piece.data(), static_cast<std::uint32_t>(piece.size()));
      digests.bytes_read += piece.size();
      if (given - released == most_held) hand_off.WaitConsumed(released + 1);
      for (const std::uint64_t consumed = hand_off.Consumed(); released < consumed; ++released) {
        reader.Release();
      }
    }
    hand_off.WaitConsumed(given);
    for (; released < given; ++released) reader.Release();
  }
  md5.Final(digests.md5);
  digests.sha_error = sha1.Finish(digests.sha1);
  const platform::DWORD sha256_error = sha256.Finish(digests.sha256);
  if (digests.sha_error == platform::ERROR_SUCCESS) digests.sha_error = sha256_error;
  if (digests.sha_error != platform::ERROR_SUCCESS) {
    digests.sha1 = {};
    digests.sha256 = {};
  }
  RangeEntropy& entropy = sha1.Other();
  entropy.Finish();
  digests.entropy = entropy.WholeEntropy();
  digests.range_entropy.assign(entropy.Ranges().begin(), entropy.Ranges().end());
  digests.ranges_truncated = entropy.Truncated();
  if (setup.checksum_field) digests.checksum = sha256.Other().Value();
  if (authenticode) digests.authentihash = authenticode->Finish();
  range_digests.Finish();
  digests.range_digests.assign(range_digests.Results().begin(), range_digests.Results().end());
  digests.digest_ranges_truncated = range_digests.Truncated();
  digests.range_digests_truncated = range_digests.DigestsTruncated();
  return digests;
}

}  // namespace tarvil
