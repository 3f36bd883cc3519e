// SsdeepHash and TlshHash: a file's fuzzy hashes, each over its library's streaming calls
// (libfuzzy, TLSH), whose state they own; FuzzyHashes, both as consumers of the digest pass.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "filefacts/piece_hand_off.h"

struct fuzzy_state;
class Tlsh;

namespace tarvil {

// Why a fuzzy hash is null; kNone when it is given.
enum class FuzzyNullReason {
  kNone,
  kTooShort,    // TLSH: fewer than 256 bytes
  kTooUniform,  // TLSH: half or fewer of its 128 buckets counted a byte triplet
  kTooLong,     // TLSH counts the length in 32 bits, ssdeep its last block size's 64 pieces
  kNoMemory,    // the library could not allocate its state
  kShortRead,   // ssdeep: the file gave fewer bytes than the length it was set up for
  kCount
};

struct FuzzyHash {
  std::string text;  // empty when null
  FuzzyNullReason null_reason = FuzzyNullReason::kNone;
};

// ssdeep's context-triggered piecewise hash ("3:...:..."), as libfuzzy's fuzzy_hash_buf gives it.
class SsdeepHash {
 public:
  // Told the length ahead, libfuzzy leaves out the block sizes too large for it: a third faster.
  explicit SsdeepHash(std::optional<std::uint64_t> length = std::nullopt);
  SsdeepHash(const SsdeepHash&) = delete;
  SsdeepHash& operator=(const SsdeepHash&) = delete;
  ~SsdeepHash();

  void Add(std::span<const std::uint8_t> piece);
  [[nodiscard]] FuzzyHash Finish() const;

  // The longest input libfuzzy hashes: its largest block size times the digest's 64 pieces.
  static constexpr std::uint64_t kMostBytes = std::uint64_t{3} << 30 << 6;

 private:
  struct StateFree {
    void operator()(fuzzy_state* state) const;
  };
  std::unique_ptr<fuzzy_state, StateFree> state_;
  std::optional<std::uint64_t> length_;
  std::uint64_t added_ = 0;
};

// TLSH, written as its current releases write it: "T1" and the 70 hex digits of the 128-bucket,
// one-byte-checksum hash (the body TLSH 3.4 gives without the prefix).
class TlshHash {
 public:
  TlshHash();
  TlshHash(const TlshHash&) = delete;
  TlshHash& operator=(const TlshHash&) = delete;
  ~TlshHash();

  void Add(std::span<const std::uint8_t> piece);
  [[nodiscard]] FuzzyHash Finish();

  static constexpr std::uint64_t kLeastBytes = 256;
  // TLSH 3.4 keeps the length in an unsigned int; current releases refuse more.
  static constexpr std::uint64_t kMostBytes = 0xFFFFFFFF;

 private:
  std::unique_ptr<Tlsh> tlsh_;
  std::uint64_t added_ = 0;
  bool out_of_memory_ = false;
};

// Both hashes, each a consumer of its own thread in DigestFile (FileDigestsSetup::more_consumers):
// either is slower than all the other digests of the pass together.
class FuzzyHashes {
 public:
  // `length`: the bytes the pass is to read.
  explicit FuzzyHashes(std::uint64_t length) : ssdeep_(length) {}
  FuzzyHashes(const FuzzyHashes&) = delete;
  FuzzyHashes& operator=(const FuzzyHashes&) = delete;

  [[nodiscard]] std::span<PieceConsumer* const> Consumers() { return consumers_; }
  // Once the pass is over.
  [[nodiscard]] FuzzyHash Ssdeep() const { return ssdeep_.hash.Finish(); }
  [[nodiscard]] FuzzyHash Tlsh() { return tlsh_.hash.Finish(); }

 private:
  template <typename Hash>
  struct Consumer final : PieceConsumer {
    template <typename... Arguments>
    explicit Consumer(Arguments... arguments) : hash(arguments...) {}
    void Consume(std::span<const std::uint8_t> piece) override { hash.Add(piece); }
    Hash hash;
  };
  Consumer<SsdeepHash> ssdeep_;
  Consumer<TlshHash> tlsh_;
  PieceConsumer* const consumers_[2] = {&ssdeep_, &tlsh_};
};

}  // namespace tarvil
