// ShaDigest: the system's SHA-1, SHA-256, SHA-384 and SHA-512 give the published vectors,
// whatever the pieces.
#include "platform/sha_digests.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/digest_text.h"

namespace platform {
namespace {

// The digest of `bytes` given in pieces that end at `splits`.
std::string DigestOf(ShaAlgorithm algorithm, const std::vector<std::uint8_t>& bytes,
                     const std::vector<std::size_t>& splits = {}) {
  ShaDigest digest(algorithm);
  EXPECT_EQ(digest.Start(), ERROR_SUCCESS);
  std::size_t begin = 0;
  for (const std::size_t end : splits) {
    digest.Update(std::span(bytes).subspan(begin, end - begin));
    begin = end;
  }
  digest.Update(std::span(bytes).subspan(begin));
  std::vector<std::uint8_t> value(ShaDigestSize(algorithm));
  EXPECT_EQ(digest.Finish(value), ERROR_SUCCESS);
  return tarvil::test::DigestHex(value);
}

std::vector<std::uint8_t> BytesOf(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(ShaDigestTest, GivesThePublishedVectors) {
  struct Case {
    std::vector<std::uint8_t> message;
    const char* sha1;
    const char* sha256;
  };
  const Case cases[] = {
      {{},
       "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {BytesOf("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {BytesOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::vector<std::uint8_t>(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DigestOf(ShaAlgorithm::kSha1, c.message), c.sha1) << c.message.size();
    EXPECT_EQ(DigestOf(ShaAlgorithm::kSha256, c.message), c.sha256) << c.message.size();
  }
}

// The longer digests, whose blocks are 128 bytes: the published vectors of "abc" and of the
// two-block message.
TEST(ShaDigestTest, GivesTheLongerDigestsPublishedVectors) {
  struct Case {
    ShaAlgorithm algorithm;
    std::string message;
    const char* digest;
  };
  const std::string two_blocks =
      "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmno"
      "pqrsmnopqrstnopqrstu";
  const Case cases[] = {
      {ShaAlgorithm::kSha384, "abc",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c"
       "825a7"},
      {ShaAlgorithm::kSha384, two_blocks,
       "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91"
       "746039"},
      {ShaAlgorithm::kSha512, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3f"
       "eebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {ShaAlgorithm::kSha512, two_blocks,
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4"
       "b5433ac7d329eeb6dd26545e96e55b874be909"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DigestOf(c.algorithm, BytesOf(c.message)), c.digest) << c.message;
  }
}

// Pieces of any size, empty ones and single bytes included, give the digest of the whole.
TEST(ShaDigestTest, PiecesGiveTheDigestOfTheWhole) {
  std::mt19937 random(21);
  for (int round = 0; round < 50; ++round) {
    std::vector<std::uint8_t> bytes(random() % 5000);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
    std::vector<std::size_t> splits;
    for (std::size_t at = 0; at < bytes.size(); at += random() % 200) splits.push_back(at);
    for (const ShaAlgorithm algorithm : {ShaAlgorithm::kSha1, ShaAlgorithm::kSha256,
                                         ShaAlgorithm::kSha384, ShaAlgorithm::kSha512}) {
      EXPECT_EQ(DigestOf(algorithm, bytes, splits), DigestOf(algorithm, bytes)) << round;
    }
  }
}

// One object digests message after message; Finish without Start refuses.
TEST(ShaDigestTest, StartsAgainAfterFinish) {
  ShaDigest digest(ShaAlgorithm::kSha256);
  std::vector<std::uint8_t> value(32);
  EXPECT_NE(digest.Finish(value), ERROR_SUCCESS);
  for (int message = 0; message < 3; ++message) {
    ASSERT_EQ(digest.Start(), ERROR_SUCCESS);
    const std::vector<std::uint8_t> abc = BytesOf("abc");
    digest.Update(abc);
    ASSERT_EQ(digest.Finish(value), ERROR_SUCCESS);
    EXPECT_EQ(tarvil::test::DigestHex(value),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  }
  EXPECT_NE(digest.Finish(value), ERROR_SUCCESS);
}

}  // namespace
}  // namespace platform
