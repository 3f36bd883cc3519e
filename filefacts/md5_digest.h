// Md5Digest: the MD5 digest of the examined file's bytes, as 32 lowercase hexadecimal digits.
#pragma once

#include <array>
#include <cstdint>

namespace tarvil {

class Md5Digest {
 public:
  // The running MD5 state (RFC 1321).
  struct Md5Context {
    std::array<std::uint32_t, 4> chain;      // A, B, C, D
    std::array<std::uint32_t, 2> bit_count;  // the message length in bits, low word first
    // The bytes of the current, incomplete block; how many wait is (low bit count >> 3) mod 64.
    std::array<std::uint8_t, 64> block;
  };

  // Starts from the RFC 1321 initial state.
  Md5Digest();
  // Resumes a digest from a state saved part way through a message, for Update and Final.
  explicit Md5Digest(const Md5Context& state);

  // Digests the file from its first byte to the size it had when it was opened, and renders the
  // text. 0 on success, else the platform's error code; then nothing else happens and the text
  // stays as it was.
  std::int32_t DigestFile(const char16_t* path);
  // The digest text, zero-terminated; empty until a digest succeeded.
  [[nodiscard]] const char* HexText() const { return text_.data(); }

  // Adds bytes to the running digest.
  void Update(const std::uint8_t* bytes, std::uint32_t length);
  // Pads the message, appends its length and gives the digest; the state is spent afterwards.
  void Final(std::array<std::uint8_t, 16>& digest);
  // Final, rendered into the text that HexText gives, for a caller that fed Update itself.
  void Finish();

 private:
  Md5Context context_;
  std::array<char, 128> text_{};
};

}  // namespace tarvil
