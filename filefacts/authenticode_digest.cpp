// AuthenticodeDigest: the file's bytes less the ranges a signature leaves out, to each digest
// asked for.
#include "filefacts/authenticode_digest.h"

#include <algorithm>
#include <cstddef>

#include "pe/pe_records.h"

namespace tarvil {
namespace {

constexpr platform::ShaAlgorithm kShaAlgorithms[] = {
    platform::ShaAlgorithm::kSha1, platform::ShaAlgorithm::kSha256, platform::ShaAlgorithm::kSha384,
    platform::ShaAlgorithm::kSha512};
constexpr platform::DigestAlgorithm kShaDigestAlgorithms[] = {
    platform::DigestAlgorithm::kSha1, platform::DigestAlgorithm::kSha256,
    platform::DigestAlgorithm::kSha384, platform::DigestAlgorithm::kSha512};
static_assert(std::size(kShaAlgorithms) == std::size(kShaDigestAlgorithms));

// Signing pads an image to a multiple of this before it appends the certificate table.
constexpr std::uint64_t kTableAlignment = 8;

}  // namespace

std::optional<AuthenticodeLayout> FindAuthenticodeLayout(
    platform::ByteView file, const std::optional<platform::ImageFrame>& frame) {
  if (!frame) return std::nullopt;
  const platform::PeHeaders& headers = frame->headers;
  AuthenticodeLayout layout;
  // The same offset in both layouts; past the end of the file it leaves out nothing.
  layout.checksum_offset =
      headers.optional_header_offset + offsetof(platform::IMAGE_OPTIONAL_HEADER32, CheckSum);
  const std::optional<platform::IMAGE_DATA_DIRECTORY> entry =
      platform::DeclaredDataDirectory(file, headers, platform::IMAGE_DIRECTORY_ENTRY_SECURITY);
  if (entry) {
    layout.entry_offset =
        platform::DataDirectoryOffset(headers, platform::IMAGE_DIRECTORY_ENTRY_SECURITY);
    layout.table_offset = entry->VirtualAddress;
    layout.table_size = entry->Size;
  }
  return layout;
}

void AuthenticodeDigests::Set(platform::DigestAlgorithm algorithm,
                              std::span<const std::uint8_t> digest) {
  const unsigned index = static_cast<unsigned>(algorithm);
  const std::size_t size = std::min(digest.size(), platform::DigestSize(algorithm));
  std::copy_n(digest.begin(), size, digests_[index].begin());
  computed_[index] = size == platform::DigestSize(algorithm);
}

AuthenticodeDigest::AuthenticodeDigest(const AuthenticodeLayout& layout,
                                       AuthenticodeAlgorithms algorithms) {
  left_out_[left_out_count_++] = {layout.checksum_offset, layout.checksum_offset + 4};
  if (layout.entry_offset) {
    left_out_[left_out_count_++] = {*layout.entry_offset,
                                    *layout.entry_offset + sizeof(platform::IMAGE_DATA_DIRECTORY)};
    // A zero offset or size names no table, as signing takes it.
    if (layout.table_offset != 0 && layout.table_size != 0) {
      table_offset_ = layout.table_offset;
      left_out_[left_out_count_++] = {layout.table_offset,
                                      std::uint64_t{layout.table_offset} + layout.table_size};
    }
  }
  std::sort(left_out_.begin(), left_out_.begin() + static_cast<std::ptrdiff_t>(left_out_count_),
            [](const LeftOut& a, const LeftOut& b) { return a.begin < b.begin; });
  if (algorithms.Has(platform::DigestAlgorithm::kMd5)) md5_.emplace();
  for (std::size_t index = 0; index < std::size(kShaAlgorithms); ++index) {
    if (!algorithms.Has(kShaDigestAlgorithms[index])) continue;
    sha_[index].emplace(kShaAlgorithms[index]);
    // One the system refuses is left out of the results.
    if (sha_[index]->Start() != platform::ERROR_SUCCESS) sha_[index].reset();
  }
}

void AuthenticodeDigest::Digest(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (md5_) {
    // Its length is 32 bits; a piece is far shorter, but the loop holds for any span.
    for (std::span<const std::uint8_t> rest = bytes; !rest.empty();) {
      const std::size_t count = std::min<std::size_t>(rest.size(), 0x40000000);
      md5_->Update(rest.data(), static_cast<std::uint32_t>(count));
      rest = rest.subspan(count);
    }
  }
  for (std::optional<platform::ShaDigest>& sha : sha_) {
    if (sha) sha->Update(bytes);
  }
}

void AuthenticodeDigest::Consume(std::span<const std::uint8_t> piece) {
  const std::uint64_t begin = position_;
  const std::uint64_t end = begin + piece.size();
  position_ = end;
  std::uint64_t cursor = begin;
  for (std::size_t index = 0; index < left_out_count_ && cursor < end; ++index) {
    const LeftOut& range = left_out_[index];
    if (range.end <= cursor) continue;
    if (range.begin >= end) break;
    if (range.begin > cursor) {
      Digest(piece.subspan(static_cast<std::size_t>(cursor - begin),
                           static_cast<std::size_t>(range.begin - cursor)));
    }
    cursor = std::max(cursor, range.end);
  }
  if (cursor < end) Digest(piece.subspan(static_cast<std::size_t>(cursor - begin)));
}

AuthenticodeDigests AuthenticodeDigest::Finish() {
  // A table at or past the end of the file is none; the image is padded as one without.
  if (!table_offset_ || *table_offset_ >= position_) {
    constexpr std::array<std::uint8_t, kTableAlignment> kZeros{};
    const std::uint64_t remainder = position_ % kTableAlignment;
    if (remainder != 0) {
      Digest(std::span(kZeros).first(static_cast<std::size_t>(kTableAlignment - remainder)));
    }
  }
  AuthenticodeDigests digests;
  if (md5_) {
    std::array<std::uint8_t, 16> md5{};
    md5_->Final(md5);
    digests.Set(platform::DigestAlgorithm::kMd5, md5);
  }
  for (std::size_t index = 0; index < std::size(kShaAlgorithms); ++index) {
    if (!sha_[index]) continue;
    std::array<std::uint8_t, platform::kLargestDigestSize> value{};
    if (sha_[index]->Finish(value) == platform::ERROR_SUCCESS) {
      digests.Set(kShaDigestAlgorithms[index], value);
    }
  }
  return digests;
}

}  // namespace tarvil
