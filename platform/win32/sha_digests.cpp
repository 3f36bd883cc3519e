// ShaDigest on Windows: CNG's hash objects (bcrypt.dll), which use the SHA instructions when the
// processor has them.
#include "platform/sha_digests.h"

#include <limits>
#include <utility>

#include "platform/win32/windows_api.h"
#include "platform/win_error.h"
// After <windows.h>, which defines the types it uses.
#include <bcrypt.h>

namespace platform {
namespace {

// The NTSTATUS values CNG answers with that have a code of their own.
constexpr ::NTSTATUS kStatusNoMemory = static_cast<::NTSTATUS>(0xC0000017L);
constexpr ::NTSTATUS kStatusNotFound = static_cast<::NTSTATUS>(0xC0000225L);

DWORD CodeOf(::NTSTATUS status) {
  if (BCRYPT_SUCCESS(status)) return ERROR_SUCCESS;
  if (status == kStatusNoMemory) return ERROR_NOT_ENOUGH_MEMORY;
  if (status == kStatusNotFound) return ERROR_NOT_SUPPORTED;
  return ERROR_INVALID_FUNCTION;
}

// Owns an algorithm provider; closes it when destroyed.
class AlgorithmProvider {
 public:
  AlgorithmProvider() = default;
  AlgorithmProvider(const AlgorithmProvider&) = delete;
  AlgorithmProvider& operator=(const AlgorithmProvider&) = delete;
  ~AlgorithmProvider() {
    if (handle_ != nullptr) (void)::BCryptCloseAlgorithmProvider(handle_, 0);
  }
  [[nodiscard]] ::NTSTATUS Open(const wchar_t* algorithm) {
    return ::BCryptOpenAlgorithmProvider(&handle_, algorithm, nullptr, 0);
  }
  [[nodiscard]] bool Opened() const { return handle_ != nullptr; }
  [[nodiscard]] ::BCRYPT_ALG_HANDLE Get() const { return handle_; }

 private:
  ::BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// Owns a hash object (its memory is CNG's own); destroys it when destroyed or replaced.
class HashObject {
 public:
  HashObject() = default;
  HashObject(const HashObject&) = delete;
  HashObject& operator=(const HashObject&) = delete;
  ~HashObject() { Reset(); }
  void Reset() {
    if (handle_ != nullptr) (void)::BCryptDestroyHash(handle_);
    handle_ = nullptr;
  }
  [[nodiscard]] ::NTSTATUS Create(const AlgorithmProvider& algorithm) {
    Reset();
    return ::BCryptCreateHash(algorithm.Get(), &handle_, nullptr, 0, nullptr, 0, 0);
  }
  [[nodiscard]] ::BCRYPT_HASH_HANDLE Get() const { return handle_; }

 private:
  ::BCRYPT_HASH_HANDLE handle_ = nullptr;
};

}  // namespace

// Members are destroyed in reverse order: the hash before its provider.
struct ShaDigest::Context {
  AlgorithmProvider algorithm;
  HashObject hash;
  bool started = false;
};

ShaDigest::ShaDigest(ShaAlgorithm algorithm) : algorithm_(algorithm) {}
ShaDigest::ShaDigest(ShaDigest&&) noexcept = default;
ShaDigest& ShaDigest::operator=(ShaDigest&&) noexcept = default;
ShaDigest::~ShaDigest() = default;

DWORD ShaDigest::Start() {
  if (!context_) context_ = std::make_unique<Context>();
  Context& context = *context_;
  context.started = false;
  if (!context.algorithm.Opened()) {
    const wchar_t* const names[] = {BCRYPT_SHA1_ALGORITHM, BCRYPT_SHA256_ALGORITHM,
                                    BCRYPT_SHA384_ALGORITHM, BCRYPT_SHA512_ALGORITHM};
    const ::NTSTATUS status = context.algorithm.Open(names[static_cast<unsigned>(algorithm_)]);
    if (!BCRYPT_SUCCESS(status)) return CodeOf(status);
  }
  const ::NTSTATUS status = context.hash.Create(context.algorithm);
  if (!BCRYPT_SUCCESS(status)) return CodeOf(status);
  context.started = true;
  return ERROR_SUCCESS;
}

void ShaDigest::Update(std::span<const std::uint8_t> bytes) {
  if (!context_ || !context_->started) return;
  // BCryptHashData takes a ULONG length.
  constexpr std::size_t kMostAtOnce = std::numeric_limits<::ULONG>::max();
  while (!bytes.empty()) {
    const std::size_t count = bytes.size() < kMostAtOnce ? bytes.size() : kMostAtOnce;
    // It fails only on a wrong handle or argument, never on the bytes.
    (void)::BCryptHashData(context_->hash.Get(), const_cast<::PUCHAR>(bytes.data()),
                           static_cast<::ULONG>(count), 0);
    bytes = bytes.subspan(count);
  }
}

DWORD ShaDigest::Finish(std::span<std::uint8_t> digest) {
  if (!context_ || !context_->started || digest.size() < ShaDigestSize(algorithm_)) {
    return ERROR_INVALID_FUNCTION;
  }
  context_->started = false;
  const ::NTSTATUS status = ::BCryptFinishHash(context_->hash.Get(), digest.data(),
                                               static_cast<::ULONG>(ShaDigestSize(algorithm_)), 0);
  context_->hash.Reset();
  return CodeOf(status);
}

}  // namespace platform
