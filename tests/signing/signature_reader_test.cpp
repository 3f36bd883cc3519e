// ReadSignatures on blobs the builder makes: what it reads of a well-formed one, and the bounds
// it keeps on hostile ones.
#include "signing/signature_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/signature_blob_builder.h"

namespace tarvil::test {
namespace {

struct Recorded final : SignatureVisitor {
  void OnSignature(const SignatureFacts& signature) override { signatures.push_back(signature); }
  void OnSigner(const SignerFacts& signer) override { signers.push_back(signer); }
  void OnCertificate(const CertificateFacts& certificate) override {
    certificates.push_back(certificate);
  }
  void OnProblem(const SignatureProblem& problem) override { problems.push_back(problem.kind); }

  [[nodiscard]] bool Has(SignatureProblemKind kind) const {
    return std::find(problems.begin(), problems.end(), kind) != problems.end();
  }

  std::vector<SignatureFacts> signatures;
  std::vector<SignerFacts> signers;
  std::vector<CertificateFacts> certificates;
  std::vector<SignatureProblemKind> problems;
};

Recorded Read(const Bytes& blob) {
  Recorded recorded;
  ReadSignatures(platform::ByteView(blob.data(), blob.size()), recorded);
  return recorded;
}

TEST(SignatureReaderTest, ReadsTheContentTheSignerAndTheCertificateOfABlob) {
  const Recorded read = Read(SignatureBlob({.certificates = 2, .signers = 2}));
  ASSERT_EQ(read.signatures.size(), 1u);
  const SignatureFacts& signature = read.signatures[0];
  EXPECT_EQ(signature.content_type, "1.3.6.1.4.1.311.2.1.4");
  EXPECT_TRUE(signature.indirect_data);
  ASSERT_TRUE(signature.digest_algorithm);
  EXPECT_EQ(signature.digest_algorithm->oid, "2.16.840.1.101.3.4.2.1");
  EXPECT_EQ(signature.digest_algorithm->digest, DigestAlgorithm::kSha256);
  EXPECT_EQ(signature.digest, Bytes(32, 0xAB));
  EXPECT_EQ(signature.signer_count, 2u);
  EXPECT_EQ(signature.certificate_count, 2u);
  EXPECT_FALSE(signature.parent);

  ASSERT_EQ(read.signers.size(), 2u);
  // Signer 0 names certificate 1 (index 0), whose key no check can use; signer 1 none.
  EXPECT_EQ(read.signers[0].serial, "01");
  EXPECT_EQ(read.signers[0].issuer, "");
  EXPECT_EQ(read.signers[0].certificate, 0u);
  EXPECT_EQ(read.signers[0].check, SignatureCheck::kUnsupportedKey);
  EXPECT_EQ(read.signers[1].serial, "03e9");
  EXPECT_FALSE(read.signers[1].certificate);
  EXPECT_EQ(read.signers[1].check, SignatureCheck::kNoCertificate);
  EXPECT_EQ(read.signers[0].signature_algorithm, "1.2.840.113549.1.1.1");

  ASSERT_EQ(read.certificates.size(), 2u);
  EXPECT_EQ(read.certificates[1].serial, "02");
  EXPECT_EQ(read.certificates[1].not_before, "2026-01-04T12:00:00Z");
  EXPECT_EQ(read.certificates[1].not_after, "2027-01-04T12:00:00Z");
  EXPECT_FALSE(read.certificates[1].is_ca);
  EXPECT_NE(read.certificates[0].sha256, read.certificates[1].sha256);
  EXPECT_TRUE(read.problems.empty());
}

TEST(SignatureReaderTest, NamesTheDigestAlgorithmsByTheirOids) {
  const struct {
    std::string_view oid;
    DigestAlgorithm digest;
  } cases[] = {
      {"1.2.840.113549.2.5", DigestAlgorithm::kMd5},
      {"1.3.14.3.2.26", DigestAlgorithm::kSha1},
      {"2.16.840.1.101.3.4.2.1", DigestAlgorithm::kSha256},
      {"2.16.840.1.101.3.4.2.2", DigestAlgorithm::kSha384},
      {"2.16.840.1.101.3.4.2.3", DigestAlgorithm::kSha512},
      {"1.2.3.4.5", DigestAlgorithm::kOther},
  };
  for (const auto& c : cases) {
    const Recorded read = Read(SignatureBlob({.digest_oid = c.oid}));
    ASSERT_EQ(read.signatures.size(), 1u) << c.oid;
    ASSERT_TRUE(read.signatures[0].digest_algorithm) << c.oid;
    EXPECT_EQ(read.signatures[0].digest_algorithm->oid, c.oid);
    EXPECT_EQ(read.signatures[0].digest_algorithm->digest, c.digest) << c.oid;
  }
}

TEST(SignatureReaderTest, ReadsACounterSignaturesTimeAndSaysWhatItCannotRead) {
  Recorded read = Read(SignatureBlob({.counter_signature_time = "261231235959Z"}));
  ASSERT_EQ(read.signers.size(), 1u);
  ASSERT_TRUE(read.signers[0].time_stamp);
  EXPECT_EQ(read.signers[0].time_stamp->kind, TimeStampKind::kCounterSignature);
  EXPECT_EQ(read.signers[0].time_stamp->time, "2026-12-31T23:59:59Z");

  read = Read(SignatureBlob({.counter_signature_time = ""}));
  ASSERT_EQ(read.signers.size(), 1u);
  EXPECT_FALSE(read.signers[0].time_stamp);
  EXPECT_TRUE(read.Has(SignatureProblemKind::kTimeUnreadable));

  read = Read(SignatureBlob({.without_digest_info = true}));
  ASSERT_EQ(read.signatures.size(), 1u);
  EXPECT_FALSE(read.signatures[0].digest_algorithm);
  EXPECT_TRUE(read.Has(SignatureProblemKind::kContentUnreadable));

  // A name past the text limit is left out; one within it is kept.
  read = Read(SignatureBlob({.name = Bytes(kSignatureTextLimit, 'a')}));
  ASSERT_EQ(read.signers.size(), 1u);
  EXPECT_FALSE(read.signers[0].issuer);
  EXPECT_TRUE(read.Has(SignatureProblemKind::kTextTooLong));
  read = Read(SignatureBlob({.name = Bytes(kSignatureTextLimit - 3, 'a')}));
  ASSERT_EQ(read.signers.size(), 1u);
  EXPECT_EQ(read.signers[0].issuer, "CN=" + std::string(kSignatureTextLimit - 3, 'a'));
  EXPECT_TRUE(read.problems.empty());

  // Bytes past ASCII come out escaped.
  read = Read(SignatureBlob({.name = {'J', 0xC3, 0xA9, ',', 0x1B}}));
  ASSERT_EQ(read.certificates.size(), 1u);
  EXPECT_EQ(read.certificates[0].subject, "CN=J\\C3\\A9\\,\\1B");

  read = Read(SignatureBlob({.digest_oid = "1.2.3.4.5"}));
  ASSERT_EQ(read.signers.size(), 1u);
  EXPECT_EQ(read.signers[0].check, SignatureCheck::kUnsupportedDigest);
}

TEST(SignatureReaderTest, FollowsNestedSignaturesDepthFirstToTheirLimit) {
  const Recorded read = Read(SignatureBlob(
      {.nested = {NestedSignatureChain(1), SignatureBlob({.digest_oid = "1.3.14.3.2.26"})}}));
  ASSERT_EQ(read.signatures.size(), 4u);
  const std::uint64_t parents[] = {0, 0, 1, 0};
  const unsigned depths[] = {0, 1, 2, 1};
  for (std::size_t i = 0; i < read.signatures.size(); ++i) {
    EXPECT_EQ(read.signatures[i].index, i);
    EXPECT_EQ(read.signatures[i].depth, depths[i]) << i;
    if (i > 0) {
      EXPECT_EQ(read.signatures[i].parent, parents[i]) << i;
    }
  }
  EXPECT_EQ(read.signatures[3].digest_algorithm->digest, DigestAlgorithm::kSha1);
  EXPECT_TRUE(read.problems.empty());
}

// Each hostile shape is read to its bound and said in a problem, in time and memory that do not
// grow with what the bytes ask for.
TEST(SignatureReaderTest, KeepsItsBoundsOnHostileBlobs) {
  Bytes wide_nesting_spec_blob;
  {
    SignatureBlobSpec wide;
    wide.nested.assign(40, SignatureBlob({}));
    wide_nesting_spec_blob = SignatureBlob(wide);
  }
  Bytes cut = SignatureBlob({});
  cut.pop_back();
  Bytes long_length = SignatureBlob({});
  long_length[1] = 0x84;  // a length of four bytes, past the blob
  Bytes other_content = DerSequence({DerOid("1.2.840.113549.1.7.1"), Der(0xA0, Der(0x04, {1}))});
  const struct {
    const char* name;
    Bytes blob;
    std::size_t signatures;
    std::size_t certificates;
    std::size_t signers;
    SignatureProblemKind problem;
  } cases[] = {
      {"nesting deeper than the limit", NestedSignatureChain(50), kSignatureDepthLimit + 1, 5, 5,
       SignatureProblemKind::kNestingTooDeep},
      {"more nested signatures than the limit", wide_nesting_spec_blob, kSignatureLimit, 16, 16,
       SignatureProblemKind::kSignaturesPastLimit},
      {"thousands of certificates", SignatureBlob({.certificates = 3000}), 1,
       kSignatureCertificateLimit, 1, SignatureProblemKind::kCertificatesTruncated},
      {"many signers", SignatureBlob({.signers = 500}), 1, 1, kSignerLimit,
       SignatureProblemKind::kSignersTruncated},
      {"a blob cut short", cut, 0, 0, 0, SignatureProblemKind::kNotPkcs7},
      {"a length past the blob", long_length, 0, 0, 0, SignatureProblemKind::kNotPkcs7},
      {"DER nested without end", NestedSequences(30000), 0, 0, 0, SignatureProblemKind::kNotPkcs7},
      {"no SignedData", other_content, 0, 0, 0, SignatureProblemKind::kNotSignedData},
      {"a digest longer than any", SignatureBlob({.digest = Bytes(65, 1)}), 1, 1, 1,
       SignatureProblemKind::kDigestTooLong},
      {"a blob past the size parsed", Bytes(kSignatureBlobLimit + 1, 0x30), 0, 0, 0,
       SignatureProblemKind::kBlobTooLarge},
  };
  for (const auto& c : cases) {
    const Recorded read = Read(c.blob);
    EXPECT_EQ(read.signatures.size(), c.signatures) << c.name;
    EXPECT_EQ(read.certificates.size(), c.certificates) << c.name;
    EXPECT_EQ(read.signers.size(), c.signers) << c.name;
    EXPECT_TRUE(read.Has(c.problem)) << c.name;
  }
}

TEST(SignatureReaderTest, CountsWhatItPassesOver) {
  const Recorded read = Read(SignatureBlob({.certificates = 2000, .signers = 300}));
  ASSERT_EQ(read.signatures.size(), 1u);
  EXPECT_EQ(read.signatures[0].certificate_count, 2000u);
  EXPECT_EQ(read.signatures[0].signer_count, 300u);
}

}  // namespace
}  // namespace tarvil::test
