// SsdeepHash and TlshHash over libfuzzy's and TLSH's own calls.
#include "filefacts/fuzzy_hashes.h"

#include <fuzzy.h>
#include <tlsh.h>

#include <new>

namespace tarvil {

void SsdeepHash::StateFree::operator()(fuzzy_state* state) const { fuzzy_free(state); }

SsdeepHash::SsdeepHash(std::optional<std::uint64_t> length) : state_(fuzzy_new()) {
  if (state_ && length && *length <= kMostBytes &&
      fuzzy_set_total_input_length(state_.get(), *length) == 0) {
    length_ = length;
  }
}

SsdeepHash::~SsdeepHash() = default;

void SsdeepHash::Add(std::span<const std::uint8_t> piece) {
  added_ += piece.size();
  // Past its bound libfuzzy only counts; the bytes would be hashed for nothing.
  if (state_ && added_ <= kMostBytes) (void)fuzzy_update(state_.get(), piece.data(), piece.size());
}

FuzzyHash SsdeepHash::Finish() const {
  FuzzyHash hash;
  if (!state_) {
    hash.null_reason = FuzzyNullReason::kNoMemory;
    return hash;
  }
  if (added_ > kMostBytes) {
    hash.null_reason = FuzzyNullReason::kTooLong;
    return hash;
  }
  if (length_ && added_ != *length_) {
    hash.null_reason = FuzzyNullReason::kShortRead;
    return hash;
  }
  // No flags: the digest fuzzy_hash_buf and the ssdeep program give.
  char text[FUZZY_MAX_RESULT] = {};
  if (fuzzy_digest(state_.get(), text, 0) != 0) {
    hash.null_reason = FuzzyNullReason::kTooLong;
    return hash;
  }
  hash.text = text;
  return hash;
}

// TLSH allocates with new: a failure is caught here, at the edge of its calls.
TlshHash::TlshHash() {
  try {
    tlsh_ = std::make_unique<Tlsh>();
  } catch (const std::bad_alloc&) {
    out_of_memory_ = true;
  }
}

TlshHash::~TlshHash() = default;

void TlshHash::Add(std::span<const std::uint8_t> piece) {
  added_ += piece.size();
  if (!tlsh_ || out_of_memory_ || added_ > kMostBytes) return;
  try {
    tlsh_->update(piece.data(), static_cast<unsigned int>(piece.size()));
  } catch (const std::bad_alloc&) {
    out_of_memory_ = true;
  }
}

FuzzyHash TlshHash::Finish() {
  FuzzyHash hash;
  if (!tlsh_ || out_of_memory_) {
    hash.null_reason = FuzzyNullReason::kNoMemory;
    return hash;
  }
  if (added_ < kLeastBytes) {
    hash.null_reason = FuzzyNullReason::kTooShort;
    return hash;
  }
  if (added_ > kMostBytes) {
    hash.null_reason = FuzzyNullReason::kTooLong;
    return hash;
  }
  tlsh_->final();
  char text[TLSH_STRING_BUFFER_LEN] = {};
  const char* const digits = tlsh_->getHash(text, sizeof text);
  // The library gives no digits when too few of its buckets were filled.
  if (digits == nullptr || digits[0] == '\0') {
    hash.null_reason = FuzzyNullReason::kTooUniform;
    return hash;
  }
  hash.text = "T1";
  hash.text += digits;
  return hash;
}

}  // namespace tarvil
