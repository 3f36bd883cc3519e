// ShaDigest on Linux: OpenSSL libcrypto's EVP digests, which use the SHA instructions when the
// processor has them.
#include "platform/sha_digests.h"

#include <openssl/evp.h>

#include <memory>

#include "platform/win_error.h"

namespace platform {
namespace {

struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Fetched once for the process and kept to its end: the digests' own EVP_sha1() and EVP_sha256()
// are looked up again by every init, which costs more than the digest of a small file. Null when
// the system does not offer the algorithm; the init then fails.
const EVP_MD* Fetched(ShaAlgorithm algorithm) {
  static const EVP_MD* const fetched[] = {
      EVP_MD_fetch(nullptr, "SHA1", nullptr), EVP_MD_fetch(nullptr, "SHA256", nullptr),
      EVP_MD_fetch(nullptr, "SHA384", nullptr), EVP_MD_fetch(nullptr, "SHA512", nullptr)};
  return fetched[static_cast<unsigned>(algorithm)];
}

}  // namespace

struct ShaDigest::Context {
  std::unique_ptr<EVP_MD_CTX, ContextFree> evp;
  bool started = false;
};

ShaDigest::ShaDigest(ShaAlgorithm algorithm) : algorithm_(algorithm) {}
ShaDigest::ShaDigest(ShaDigest&&) noexcept = default;
ShaDigest& ShaDigest::operator=(ShaDigest&&) noexcept = default;
ShaDigest::~ShaDigest() = default;

DWORD ShaDigest::Start() {
  if (!context_) {
    context_ = std::make_unique<Context>();
    context_->evp.reset(EVP_MD_CTX_new());
  }
  context_->started = false;
  if (!context_->evp) return ERROR_NOT_ENOUGH_MEMORY;
  // An init that fails names no errno: the algorithm is then not on offer (a FIPS-only
  // configuration, a provider that did not load).
  const EVP_MD* type = Fetched(algorithm_);
  if (type == nullptr || EVP_DigestInit_ex(context_->evp.get(), type, nullptr) != 1) {
    return ERROR_NOT_SUPPORTED;
  }
  context_->started = true;
  return ERROR_SUCCESS;
}

void ShaDigest::Update(std::span<const std::uint8_t> bytes) {
  if (!context_ || !context_->started || bytes.empty()) return;
  // It does not fail on a started context: the digest only adds the bytes to its state.
  (void)EVP_DigestUpdate(context_->evp.get(), bytes.data(), bytes.size());
}

DWORD ShaDigest::Finish(std::span<std::uint8_t> digest) {
  if (!context_ || !context_->started || digest.size() < ShaDigestSize(algorithm_)) {
    return ERROR_INVALID_FUNCTION;
  }
  context_->started = false;
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context_->evp.get(), digest.data(), &size) != 1 ||
      size != ShaDigestSize(algorithm_)) {
    return ERROR_INVALID_FUNCTION;
  }
  return ERROR_SUCCESS;
}

}  // namespace platform
