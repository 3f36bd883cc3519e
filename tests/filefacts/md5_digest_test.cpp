// Md5Digest: RFC 1321 vectors, block and piece boundaries against md5sum, the bit-count carry.
#include "filefacts/md5_digest.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "filefacts/read_ahead.h"
#include "tests/support/temp_dir.h"

namespace tarvil {
namespace {

using test::TempDir;
using test::WidePath;

std::string DigestOfFile(const std::string& path) {
  Md5Digest digest;
  EXPECT_EQ(digest.DigestFile(WidePath(path).c_str()), 0) << path;
  return digest.HexText();
}

std::string HexOf(const std::array<std::uint8_t, 16>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// The digest that coreutils' md5sum gives for the file, or empty when it cannot be run.
std::string Md5sumOf(const std::string& path) {
  const std::string command = "md5sum -- '" + path + "' 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::array<char, 33> text{};
  const std::size_t got = std::fread(text.data(), 1, 32, pipe);
  ::pclose(pipe);
  return got == 32 ? std::string(text.data(), 32) : std::string();
}

std::vector<std::uint8_t> RandomBytes(std::size_t length, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> bytes(length);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(generator());
  return bytes;
}

TEST(Md5DigestTest, Rfc1321TestSuite) {
  struct Vector {
    const char* message;
    const char* digest;
  };
  constexpr Vector kVectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890"
       "1234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  TempDir dir;
  for (const Vector& vector : kVectors) {
    EXPECT_EQ(DigestOfFile(dir.Write("message", std::string(vector.message))), vector.digest)
        << '"' << vector.message << '"';
  }
}

// Lengths around the padding boundary (one extra block exactly for 56..63 waiting bytes), around
// the pieces the file is read in and past the ring of them, and random lengths, each against
// md5sum.
TEST(Md5DigestTest, MatchesMd5sumAtBlockAndPieceBoundaries) {
  TempDir dir;
  const std::string probe = dir.Write("probe", std::string("abc"));
  if (Md5sumOf(probe).empty()) GTEST_SKIP() << "md5sum cannot be run here";
  // The file is read as a front, then pieces of a ring.
  constexpr std::size_t kFront = ReadAhead::kFrontSize;
  constexpr std::size_t kPiece = ReadAhead::kPieceSize;
  constexpr std::size_t kRing = ReadAhead::kPieces * kPiece;
  std::vector<std::size_t> lengths = {0,
                                      1,
                                      55,
                                      56,
                                      63,
                                      64,
                                      65,
                                      119,
                                      120,
                                      127,
                                      128,
                                      kFront - 1,
                                      kFront,
                                      kFront + 1,
                                      kFront + kPiece - 1,
                                      kFront + kPiece,
                                      kFront + kPiece + 1,
                                      kFront + 2 * kPiece,
                                      kFront + kRing - 1,
                                      kFront + kRing,
                                      kFront + kRing + 1,
                                      3 * kRing + 12345};
  std::mt19937 generator(5);
  for (int i = 0; i < 8; ++i) lengths.push_back(generator() % (3 * kRing));
  for (std::size_t length : lengths) {
    const std::string path =
        dir.Write("data", RandomBytes(length, static_cast<std::uint32_t>(length) + 1));
    EXPECT_EQ(DigestOfFile(path), Md5sumOf(path)) << "length " << length;
  }
}

// Feeding the same bytes in pieces of any size gives the digest of the whole at once.
TEST(Md5DigestTest, PiecesOfAnySizeGiveTheSameDigest) {
  const std::vector<std::uint8_t> bytes = RandomBytes(5000, 7);
  Md5Digest whole;
  whole.Update(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  std::array<std::uint8_t, 16> expected;
  whole.Final(expected);
  for (std::size_t piece : {1u, 3u, 63u, 64u, 65u, 127u, 1000u}) {
    Md5Digest pieces;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      const std::size_t length = std::min(piece, bytes.size() - at);
      pieces.Update(bytes.data() + at, static_cast<std::uint32_t>(length));
      pieces.Update(bytes.data() + at, 0);
    }
    std::array<std::uint8_t, 16> digest;
    pieces.Final(digest);
    EXPECT_EQ(HexOf(digest), HexOf(expected)) << "pieces of " << piece;
  }
}

// The bit count passes 2^32 after 512 MiB. The state is resumed 64 bytes before that point (the
// chaining words after 2^29 - 64 zero bytes), so the carry happens inside Update; the expected
// digest is md5sum's over 2^29 + 64 zero bytes.
TEST(Md5DigestTest, BitCountCarriesIntoTheHighWord) {
  constexpr std::array<std::uint32_t, 4> kChainAfterZeros = {0x459d57e0u, 0x8ffbe704u, 0xeb9e8c71u,
                                                             0x14838f80u};
  constexpr char kDigestOfZeros[] = "86d6d3e2fba02caee5d80c9d0246acf5";
  const std::vector<std::uint8_t> zeros(128, 0);
  struct Resume {
    std::uint32_t waiting;  // zero bytes already in the block buffer
    std::uint32_t feed;     // zero bytes then given to Update
  };
  for (const Resume& resume : {Resume{0, 128}, Resume{10, 118}, Resume{63, 65}}) {
    Md5Digest::Md5Context state{};
    state.chain = kChainAfterZeros;
    state.bit_count = {0xfffffe00u + resume.waiting * 8, 0};
    Md5Digest digest(state);
    digest.Update(zeros.data(), resume.feed);
    std::array<std::uint8_t, 16> result;
    digest.Final(result);
    EXPECT_EQ(HexOf(result), kDigestOfZeros) << resume.waiting << " bytes waiting";
  }
}

TEST(Md5DigestTest, UnopenableFilesGiveTheCodeAndNoText) {
  TempDir dir;
  struct Case {
    std::string path;
    std::int32_t code;
  };
  const Case kCases[] = {
      {dir.File("missing.exe"), 2}, {dir.Path(), 5},  // a directory
  };
  for (const Case& unopenable : kCases) {
    Md5Digest digest;
    EXPECT_EQ(digest.DigestFile(WidePath(unopenable.path).c_str()), unopenable.code)
        << unopenable.path;
    EXPECT_STREQ(digest.HexText(), "") << unopenable.path;
  }
}

TEST(Md5DigestTest, PathOutsideAsciiOpens) {
  TempDir dir;
  const std::string path = dir.Write("\xc3\xa9t\xc3\xa9-\xe6\x97\xa5.exe", std::string("abc"));
  EXPECT_EQ(DigestOfFile(path), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
}  // namespace tarvil
