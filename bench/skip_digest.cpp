// Md5Digest without the digest: linked into tarvil_no_digest in place of the real one, so that
// bench/run.sh can time everything a report run does but the hashing. The file is still opened,
// as the real digest does; the text is the digest of no bytes.
#include <cstring>

#include "filefacts/md5_digest.h"
#include "platform/files.h"
#include "platform/win_error.h"

namespace tarvil {

Md5Digest::Md5Digest() : context_{} {}

Md5Digest::Md5Digest(const Md5Context& state) : context_(state) {}

void Md5Digest::Update(const std::uint8_t* /*bytes*/, std::uint32_t /*length*/) {}

void Md5Digest::Final(std::array<std::uint8_t, 16>& digest) { digest.fill(0); }

std::int32_t Md5Digest::DigestFile(const char16_t* path) {
  if (path == nullptr) return static_cast<std::int32_t>(platform::ERROR_INVALID_PARAMETER);
  platform::File file;
  if (const platform::DWORD error = platform::OpenExistingForReading(path, file);
      error != platform::ERROR_SUCCESS) {
    return static_cast<std::int32_t>(error);
  }
  constexpr char kEmptyDigest[] = "d41d8cd98f00b204e9800998ecf8427e";
  std::memcpy(text_.data(), kEmptyDigest, sizeof kEmptyDigest);
  return 0;
}

}  // namespace tarvil
