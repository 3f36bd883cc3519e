// Md5Digest: RFC 1321 MD5 over the file's bytes, read front to back, the next pieces read ahead.
#include "filefacts/md5_digest.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "filefacts/read_ahead.h"
#include "job/contract/hex_digits.h"
#include "platform/files.h"
#include "platform/win_error.h"

namespace tarvil {
namespace {

constexpr Md5Digest::Md5Context kInitialContext = {
    {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u}, {0u, 0u}, {}};

inline std::uint32_t LoadLittleEndian32(const std::uint8_t* bytes) {
  std::uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    word = (word >> 24) | ((word >> 8) & 0xff00u) | ((word << 8) & 0xff0000u) | (word << 24);
  }
  return word;
}

inline void StoreLittleEndian32(std::uint32_t word, std::uint8_t* bytes) {
  bytes[0] = static_cast<std::uint8_t>(word);
  bytes[1] = static_cast<std::uint8_t>(word >> 8);
  bytes[2] = static_cast<std::uint8_t>(word >> 16);
  bytes[3] = static_cast<std::uint8_t>(word >> 24);
}

// The four round functions, each written in the form that needs the fewest dependent operations.
template <int Shift>
inline void StepF(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t word, std::uint32_t constant) {
  a += (d ^ (b & (c ^ d))) + word + constant;
  a = std::rotl(a, Shift) + b;
}

template <int Shift>
inline void StepG(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t word, std::uint32_t constant) {
  // (b & d) and (c & ~d) share no bit, so adding them equals or-ing them and schedules better.
  a += word + constant + (c & ~d) + (b & d);
  a = std::rotl(a, Shift) + b;
}

template <int Shift>
inline void StepH(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t word, std::uint32_t constant) {
  a += (b ^ c ^ d) + word + constant;
  a = std::rotl(a, Shift) + b;
}

template <int Shift>
inline void StepI(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t word, std::uint32_t constant) {
  a += (c ^ (b | ~d)) + word + constant;
  a = std::rotl(a, Shift) + b;
}

// The RFC 1321 compression function over `block_count` consecutive 64-byte blocks; the chaining
// words stay in registers from one block to the next.
void Transform(std::array<std::uint32_t, 4>& chain, const std::uint8_t* blocks,
               std::size_t block_count) {
  std::uint32_t a = chain[0];
  std::uint32_t b = chain[1];
  std::uint32_t c = chain[2];
  std::uint32_t d = chain[3];
  for (std::size_t n = 0; n < block_count; ++n) {
    const std::uint8_t* block = blocks + n * 64;
    std::uint32_t x[16];
    for (std::size_t i = 0; i < 16; ++i) x[i] = LoadLittleEndian32(block + i * 4);
    const std::uint32_t aa = a;
    const std::uint32_t bb = b;
    const std::uint32_t cc = c;
    const std::uint32_t dd = d;

    StepF<7>(a, b, c, d, x[0], 0xd76aa478u);
    StepF<12>(d, a, b, c, x[1], 0xe8c7b756u);
    StepF<17>(c, d, a, b, x[2], 0x242070dbu);
    StepF<22>(b, c, d, a, x[3], 0xc1bdceeeu);
    StepF<7>(a, b, c, d, x[4], 0xf57c0fafu);
    StepF<12>(d, a, b, c, x[5], 0x4787c62au);
    StepF<17>(c, d, a, b, x[6], 0xa8304613u);
    StepF<22>(b, c, d, a, x[7], 0xfd469501u);
    StepF<7>(a, b, c, d, x[8], 0x698098d8u);
    StepF<12>(d, a, b, c, x[9], 0x8b44f7afu);
    StepF<17>(c, d, a, b, x[10], 0xffff5bb1u);
    StepF<22>(b, c, d, a, x[11], 0x895cd7beu);
    StepF<7>(a, b, c, d, x[12], 0x6b901122u);
    StepF<12>(d, a, b, c, x[13], 0xfd987193u);
    StepF<17>(c, d, a, b, x[14], 0xa679438eu);
    StepF<22>(b, c, d, a, x[15], 0x49b40821u);

    StepG<5>(a, b, c, d, x[1], 0xf61e2562u);
    StepG<9>(d, a, b, c, x[6], 0xc040b340u);
    StepG<14>(c, d, a, b, x[11], 0x265e5a51u);
    StepG<20>(b, c, d, a, x[0], 0xe9b6c7aau);
    StepG<5>(a, b, c, d, x[5], 0xd62f105du);
    StepG<9>(d, a, b, c, x[10], 0x02441453u);
    StepG<14>(c, d, a, b, x[15], 0xd8a1e681u);
    StepG<20>(b, c, d, a, x[4], 0xe7d3fbc8u);
    StepG<5>(a, b, c, d, x[9], 0x21e1cde6u);
    StepG<9>(d, a, b, c, x[14], 0xc33707d6u);
    StepG<14>(c, d, a, b, x[3], 0xf4d50d87u);
    StepG<20>(b, c, d, a, x[8], 0x455a14edu);
    StepG<5>(a, b, c, d, x[13], 0xa9e3e905u);
    StepG<9>(d, a, b, c, x[2], 0xfcefa3f8u);
    StepG<14>(c, d, a, b, x[7], 0x676f02d9u);
    StepG<20>(b, c, d, a, x[12], 0x8d2a4c8au);

    StepH<4>(a, b, c, d, x[5], 0xfffa3942u);
    StepH<11>(d, a, b, c, x[8], 0x8771f681u);
    StepH<16>(c, d, a, b, x[11], 0x6d9d6122u);
    StepH<23>(b, c, d, a, x[14], 0xfde5380cu);
    StepH<4>(a, b, c, d, x[1], 0xa4beea44u);
    StepH<11>(d, a, b, c, x[4], 0x4bdecfa9u);
    StepH<16>(c, d, a, b, x[7], 0xf6bb4b60u);
    StepH<23>(b, c, d, a, x[10], 0xbebfbc70u);
    StepH<4>(a, b, c, d, x[13], 0x289b7ec6u);
    StepH<11>(d, a, b, c, x[0], 0xeaa127fau);
    StepH<16>(c, d, a, b, x[3], 0xd4ef3085u);
    StepH<23>(b, c, d, a, x[6], 0x04881d05u);
    StepH<4>(a, b, c, d, x[9], 0xd9d4d039u);
    StepH<11>(d, a, b, c, x[12], 0xe6db99e5u);
    StepH<16>(c, d, a, b, x[15], 0x1fa27cf8u);
    StepH<23>(b, c, d, a, x[2], 0xc4ac5665u);

    StepI<6>(a, b, c, d, x[0], 0xf4292244u);
    StepI<10>(d, a, b, c, x[7], 0x432aff97u);
    StepI<15>(c, d, a, b, x[14], 0xab9423a7u);
    StepI<21>(b, c, d, a, x[5], 0xfc93a039u);
    StepI<6>(a, b, c, d, x[12], 0x655b59c3u);
    StepI<10>(d, a, b, c, x[3], 0x8f0ccc92u);
    StepI<15>(c, d, a, b, x[10], 0xffeff47du);
    StepI<21>(b, c, d, a, x[1], 0x85845dd1u);
    StepI<6>(a, b, c, d, x[8], 0x6fa87e4fu);
    StepI<10>(d, a, b, c, x[15], 0xfe2ce6e0u);
    StepI<15>(c, d, a, b, x[6], 0xa3014314u);
    StepI<21>(b, c, d, a, x[13], 0x4e0811a1u);
    StepI<6>(a, b, c, d, x[4], 0xf7537e82u);
    StepI<10>(d, a, b, c, x[11], 0xbd3af235u);
    StepI<15>(c, d, a, b, x[2], 0x2ad7d2bbu);
    StepI<21>(b, c, d, a, x[9], 0xeb86d391u);

    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  chain[0] = a;
  chain[1] = b;
  chain[2] = c;
  chain[3] = d;
}

}  // namespace

Md5Digest::Md5Digest() : context_(kInitialContext) {}

Md5Digest::Md5Digest(const Md5Context& state) : context_(state) {}

void Md5Digest::Update(const std::uint8_t* bytes, std::uint32_t length) {
  const std::size_t waiting = (context_.bit_count[0] >> 3) & 63u;
  const std::uint32_t old_low = context_.bit_count[0];
  context_.bit_count[0] += length << 3;
  if (context_.bit_count[0] < old_low) ++context_.bit_count[1];
  context_.bit_count[1] += length >> 29;
  if (length == 0) return;

  std::size_t remaining = length;
  if (waiting != 0) {
    const std::size_t to_fill = 64 - waiting;
    if (remaining < to_fill) {
      std::memcpy(context_.block.data() + waiting, bytes, remaining);
      return;
    }
    std::memcpy(context_.block.data() + waiting, bytes, to_fill);
    Transform(context_.chain, context_.block.data(), 1);
    bytes += to_fill;
    remaining -= to_fill;
  }
  // Whole blocks are compressed where they lie; only a tail shorter than a block is kept.
  const std::size_t whole_blocks = remaining / 64;
  Transform(context_.chain, bytes, whole_blocks);
  bytes += whole_blocks * 64;
  remaining -= whole_blocks * 64;
  if (remaining != 0) std::memcpy(context_.block.data(), bytes, remaining);
}

void Md5Digest::Final(std::array<std::uint8_t, 16>& digest) {
  std::uint8_t* block = context_.block.data();
  const std::size_t waiting = (context_.bit_count[0] >> 3) & 63u;
  block[waiting] = 0x80;
  if (63 - waiting < 8) {
    std::memset(block + waiting + 1, 0, 63 - waiting);
    Transform(context_.chain, block, 1);
    std::memset(block, 0, 56);
  } else {
    std::memset(block + waiting + 1, 0, 55 - waiting);
  }
  StoreLittleEndian32(context_.bit_count[0], block + 56);
  StoreLittleEndian32(context_.bit_count[1], block + 60);
  Transform(context_.chain, block, 1);
  for (std::size_t i = 0; i < 4; ++i) StoreLittleEndian32(context_.chain[i], digest.data() + i * 4);
}

std::int32_t Md5Digest::DigestFile(const char16_t* path) {
  if (path == nullptr) return static_cast<std::int32_t>(platform::ERROR_INVALID_PARAMETER);
  // A FIFO, a device or a directory is refused here, so the read below always ends.
  platform::File file;
  if (const platform::DWORD error = platform::OpenExistingForReading(path, file);
      error != platform::ERROR_SUCCESS) {
    return static_cast<std::int32_t>(error);
  }
  // The digest covers the bytes the file had when it was opened: a file that grows while it is
  // read (however fast) is digested to that size, and the read ends.
  std::int64_t size = 0;
  if (const platform::DWORD error = platform::GetFileSizeEx(file, size);
      error != platform::ERROR_SUCCESS) {
    return static_cast<std::int32_t>(error);
  }
  platform::AdviseSequential(file);

  context_ = kInitialContext;
  // A read error ends the digest like the end of the file: it covers what was read.
  ReadAhead reader(file, static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0)));
  for (std::span<const std::uint8_t> piece = reader.Next(); !piece.empty(); piece = reader.Next()) {
    Update(piece.data(), static_cast<std::uint32_t>(piece.size()));
  }
  Finish();
  return 0;
}

void Md5Digest::Finish() {
  std::array<std::uint8_t, 16> digest;
  Final(digest);
  // Formatted in memory: the text does not depend on any scratch file being creatable.
  text_.fill('\0');
  PutHexDigits(digest, text_.data());
}

}  // namespace tarvil
