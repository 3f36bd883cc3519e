// ShaDigest: a SHA-1 or SHA-256 digest of one message, through the system's implementation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/win_error.h"
#include "platform/win_types.h"

namespace platform {

enum class ShaAlgorithm { kSha1, kSha256 };

// The digest's size in bytes.
constexpr std::size_t ShaDigestSize(ShaAlgorithm algorithm) {
  return algorithm == ShaAlgorithm::kSha1 ? 20 : 32;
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
