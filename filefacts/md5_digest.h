// Md5Digest: the MD5 digest of the examined file's bytes, as 32 lowercase hexadecimal digits.
#pragma once

#include <cstdint>

namespace tarvil {

class Md5Digest {
 public:
  // 0 on success, else the platform's error code.
  std::int32_t DigestFile(const char16_t* path);
  // The digest text, zero-terminated; empty until a digest succeeded.
  [[nodiscard]] const char* HexText() const { return text_; }

 private:
  char text_[128] = {};
};

}  // namespace tarvil
