// ShaDigest: a SHA-1, SHA-256, SHA-384 or SHA-512 digest of one message, through the system's
// implementation, and the names of the digests the scan takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>

#include "platform/win_error.h"
#include "platform/win_types.h"

namespace platform {

enum class ShaAlgorithm { kSha1, kSha256, kSha384, kSha512 };

// The digest's size in bytes.
constexpr std::size_t ShaDigestSize(ShaAlgorithm algorithm) {
  constexpr std::size_t kSizes[] = {20, 32, 48, 64};
  return kSizes[static_cast<unsigned>(algorithm)];
}

// Every digest the scan takes: MD5 (its own implementation) and the system's SHA digests. A
// signature names one of them; the order is that of the scan's members.
enum class DigestAlgorithm { kMd5, kSha1, kSha256, kSha384, kSha512 };
inline constexpr unsigned kDigestAlgorithmCount =
    static_cast<unsigned>(DigestAlgorithm::kSha512) + 1;
inline constexpr std::size_t kLargestDigestSize = 64;

// The digest's size in bytes.
constexpr std::size_t DigestSize(DigestAlgorithm algorithm) {
  constexpr std::size_t kSizes[] = {16, 20, 32, 48, 64};
  static_assert(std::size(kSizes) == kDigestAlgorithmCount);
  return kSizes[static_cast<unsigned>(algorithm)];
}

// The system's implementation picks the processor's SHA instructions where it has them
// (libcrypto's EVP on Linux, CNG on Windows); its context is owned here and released in the
// destructor. One object per algorithm, so that each can run on a thread of its own.
class ShaDigest {
 public:
  explicit ShaDigest(ShaAlgorithm algorithm);
  ShaDigest(ShaDigest&&) noexcept;
  ShaDigest& operator=(ShaDigest&&) noexcept;
  ShaDigest(const ShaDigest&) = delete;
  ShaDigest& operator=(const ShaDigest&) = delete;
  ~ShaDigest();

  [[nodiscard]] ShaAlgorithm Algorithm() const { return algorithm_; }
  // Starts the digest of a new message. ERROR_SUCCESS, or the code of what the system refused
  // (no memory, an algorithm it does not offer); then Update and Finish do nothing until a
  // Start succeeds.
  [[nodiscard]] DWORD Start();
  // Adds bytes to the digest.
  void Update(std::span<const std::uint8_t> bytes);
  // Ends the digest and writes it to `digest`, which holds ShaDigestSize bytes; a new message
  // needs a new Start.
  [[nodiscard]] DWORD Finish(std::span<std::uint8_t> digest);

 private:
  struct Context;  // the system's, one definition per implementation
  ShaAlgorithm algorithm_;
  std::unique_ptr<Context> context_;
};

}  // namespace platform
