// Md5Digest: the MD5 digest of the examined file's bytes.
#include "filefacts/md5_digest.h"

namespace tarvil {

std::int32_t Md5Digest::DigestFile(const char16_t* /*path*/) { return 0; }

}  // namespace tarvil
