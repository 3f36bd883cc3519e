// AuthenticodeDigest: the image's digest as code signing takes it, taken from the pieces of the
// file's one pass beside its other digests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "filefacts/md5_digest.h"
#include "filefacts/piece_hand_off.h"
#include "pe/pe_layout.h"
#include "platform/byte_view.h"
#include "platform/sha_digests.h"
#include "platform/win_types.h"

namespace tarvil {

// Where the bytes that a signature leaves out of its image's digest lie in the file.
struct AuthenticodeLayout {
  std::uint64_t checksum_offset = 0;  // the optional header's CheckSum, 4 bytes
  // The certificate table's data directory entry, 8 bytes; none where the optional header
  // declares no such entry (NumberOfRvaAndSizes of 4 or less) or the file ends within it: then the
  // bytes there are digested as any others and the image has no table.
  std::optional<std::uint64_t> entry_offset;
  // The entry's values: the table's file offset (not an RVA) and its size.
  std::uint32_t table_offset = 0;
  std::uint32_t table_size = 0;
};

// The layout of an image whose frame the scan found; none for a file that is no PE image.
[[nodiscard]] std::optional<AuthenticodeLayout> FindAuthenticodeLayout(
    platform::ByteView file, const std::optional<platform::ImageFrame>& frame);

// The algorithms the digest is taken with: SHA-256 always, others on request (a signature's own).
class AuthenticodeAlgorithms {
 public:
  constexpr AuthenticodeAlgorithms() = default;
  constexpr void Add(platform::DigestAlgorithm algorithm) { bits_ |= Bit(algorithm); }
  [[nodiscard]] constexpr bool Has(platform::DigestAlgorithm algorithm) const {
    return (bits_ & Bit(algorithm)) != 0;
  }

 private:
  static constexpr unsigned Bit(platform::DigestAlgorithm algorithm) {
    return 1u << static_cast<unsigned>(algorithm);
  }
  unsigned bits_ = Bit(platform::DigestAlgorithm::kSha256);
};

// The digest by algorithm; empty for one that was not asked for or that the system refused.
class AuthenticodeDigests {
 public:
  [[nodiscard]] std::span<const std::uint8_t> Of(platform::DigestAlgorithm algorithm) const {
    const unsigned index = static_cast<unsigned>(algorithm);
    return std::span(digests_[index]).first(computed_[index] ? platform::DigestSize(algorithm) : 0);
  }
  // Holds the digest: DigestSize(algorithm) bytes of `digest`.
  void Set(platform::DigestAlgorithm algorithm, std::span<const std::uint8_t> digest);

 private:
  std::array<std::array<std::uint8_t, platform::kLargestDigestSize>,
             platform::kDigestAlgorithmCount>
      digests_{};
  std::array<bool, platform::kDigestAlgorithmCount> computed_{};
};

// Digests every byte of the file in file order but the CheckSum, the certificate table's entry
// and the table itself where it lies (its part within the file); an image without a table (no
// entry, a zero offset or size, or an offset at or past the end of the file) is then followed by
// zeros up to a multiple of 8 bytes, since signing pads it so before it appends the table. The
// pieces come in file order, each once; the work is linear in them.
class AuthenticodeDigest final : public PieceConsumer {
 public:
  AuthenticodeDigest(const AuthenticodeLayout& layout, AuthenticodeAlgorithms algorithms);
  void Consume(std::span<const std::uint8_t> piece) override;
  // Ends the digests, once every piece is consumed.
  [[nodiscard]] AuthenticodeDigests Finish();

 private:
  // A range of file offsets left out, [begin, end).
  struct LeftOut {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
  };
  void Digest(std::span<const std::uint8_t> bytes);

  std::array<LeftOut, 3> left_out_{};  // sorted by begin; they may overlap
  std::size_t left_out_count_ = 0;
  std::optional<std::uint64_t> table_offset_;  // a table's offset, where the entry names one
  std::uint64_t position_ = 0;                 // the file offset of the next piece
  std::optional<Md5Digest> md5_;
  // Per ShaAlgorithm: started, or none (not asked for, or refused by the system).
  std::array<std::optional<platform::ShaDigest>, 4> sha_;
};

}  // namespace tarvil
