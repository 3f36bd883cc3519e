// ReadSignatures against osslsigncode verify and openssl pkcs7, on images the test signs itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "job/contract/hex_digits.h"
#include "signing/signature_reader.h"
#include "tests/support/report_files.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_signer.h"

namespace tarvil::test {
namespace {

struct Recorded final : SignatureVisitor {
  void OnSignature(const SignatureFacts& signature) override { signatures.push_back(signature); }
  void OnSigner(const SignerFacts& signer) override { signers.push_back(signer); }
  void OnCertificate(const CertificateFacts& certificate) override {
    certificates.push_back(certificate);
  }
  void OnProblem(const SignatureProblem& problem) override { problems.push_back(problem.kind); }

  std::vector<SignatureFacts> signatures;
  std::vector<SignerFacts> signers;
  std::vector<CertificateFacts> certificates;
  std::vector<SignatureProblemKind> problems;
};

Recorded Read(const std::vector<std::uint8_t>& blob) {
  Recorded recorded;
  ReadSignatures(platform::ByteView(blob.data(), blob.size()), recorded);
  return recorded;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The values of the lines of `text` that begin, past blanks, with `label`, in order.
std::vector<std::string> Values(const std::string& text, const std::string& label) {
  std::vector<std::string> values;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, label.size(), label) != 0) continue;
    std::string value = line.substr(start + label.size());
    while (!value.empty() && value.back() == ' ') value.pop_back();
    values.push_back(value);
  }
  return values;
}

// An RFC 4514 name of plain attributes in OpenSSL's one-line form, as osslsigncode prints it:
// "C=DE,O=Tarvil\, Inc.,CN=x" is "/CN=x/O=Tarvil, Inc./C=DE".
std::string OneLine(const std::string& name) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 1 < name.size()) {
      parts.back().push_back(name[++i]);
    } else if (name[i] == ',') {
      parts.emplace_back();
    } else {
      parts.back().push_back(name[i]);
    }
  }
  std::string line;
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) line += "/" + *part;
  return line;
}

// "2026-01-04T12:00:00Z" as OpenSSL prints times: "Jan  4 12:00:00 2026 GMT".
std::string OpenSslTime(const std::string& iso) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int month = std::stoi(iso.substr(5, 2));
  const int day = std::stoi(iso.substr(8, 2));
  std::string day_text = std::to_string(day);
  if (day < 10) day_text = " " + day_text;
  return std::string(kMonths[month - 1]) + " " + day_text + " " + iso.substr(11, 8) + " " +
         iso.substr(0, 4) + " GMT";
}

class SignatureCrossCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::optional<std::string> missing = SigningToolsMissing()) {
      GTEST_SKIP() << *missing;
    }
    signer_.emplace(dir_);
    ASSERT_TRUE(signer_->Ready());
  }

  std::string SignFixture(const std::string& name, const std::string& options, bool time_stamp) {
    const std::string out = dir_.File(name);
    EXPECT_TRUE(signer_->Sign(FixturePath("hello64.exe"), out, options, time_stamp));
    return out;
  }

  TempDir dir_;
  std::optional<TestSigner> signer_;
};

// A signature with a time stamp and a nested SHA-1 signature: the digests, algorithms, signers
// and time stamps osslsigncode shows, signature by signature.
TEST_F(SignatureCrossCheckTest, ReadsWhatOsslsigncodeShows) {
  const std::string signed_once =
      SignFixture("once.exe",
                  "-n 'Tarvil Test' -i https://example.net/tarvil -ac " +
                      ShellQuoted(signer_->TimeStampCertificatePath()),
                  true);
  const std::string nested = dir_.File("nested.exe");
  ASSERT_TRUE(signer_->Sign(signed_once, nested, "-nest -h sha1", true));
  const std::string shown = signer_->Verify(nested);
  const Recorded read = Read(FirstCertificateEntry(ReadFileBytes(nested)));

  ASSERT_EQ(read.signatures.size(), 2u);
  EXPECT_TRUE(read.problems.empty());
  EXPECT_EQ(read.signatures[1].parent, 0u);
  const std::vector<std::string> algorithms = Values(shown, "Message digest algorithm  : ");
  const std::vector<std::string> current = Values(shown, "Current message digest    : ");
  const std::vector<std::string> calculated = Values(shown, "Calculated message digest : ");
  ASSERT_EQ(algorithms.size(), 2u) << shown;
  ASSERT_EQ(current.size(), 2u);
  ASSERT_EQ(calculated.size(), 2u);
  const std::vector<std::string> subjects = Values(shown, "Subject: ");
  const std::vector<std::string> issuers = Values(shown, "Issuer : ");
  const std::vector<std::string> serials = Values(shown, "Serial : ");
  ASSERT_FALSE(serials.empty());
  const std::vector<std::string> times = Values(shown, "Timestamp time: ");
  ASSERT_EQ(times.size(), 2u) << shown;
  for (std::size_t i = 0; i < 2; ++i) {
    const SignatureFacts& signature = read.signatures[i];
    ASSERT_TRUE(signature.digest_algorithm);
    EXPECT_EQ(Lower(algorithms[i]), i == 0 ? "sha256" : "sha1");
    EXPECT_EQ(signature.digest_algorithm->digest,
              i == 0 ? DigestAlgorithm::kSha256 : DigestAlgorithm::kSha1);
    EXPECT_EQ(HexText(signature.digest), Lower(current[i]));
    EXPECT_EQ(current[i], calculated[i]);
    const SignerFacts& signer = read.signers[i];
    EXPECT_EQ(signer.signature, i);
    EXPECT_EQ(signer.check, SignatureCheck::kVerified);
    EXPECT_EQ(signer.message_digest_matches, true);
    ASSERT_TRUE(signer.issuer && signer.serial);
    EXPECT_NE(std::find(issuers.begin(), issuers.end(), OneLine(*signer.issuer)), issuers.end())
        << *signer.issuer;
    EXPECT_NE(std::find(serials.begin(), serials.end(),
                        [&] {
                          std::string upper = *signer.serial;
                          for (char& c : upper) c = static_cast<char>(std::toupper(c));
                          return upper;
                        }()),
              serials.end());
    ASSERT_TRUE(signer.time_stamp);
    EXPECT_EQ(signer.time_stamp->kind, TimeStampKind::kRfc3161);
    EXPECT_EQ(OpenSslTime(signer.time_stamp->time), times[i]);
    EXPECT_EQ(signer.time_stamp->time, "2026-01-04T12:00:00Z");
  }
  EXPECT_EQ(read.signers[0].program_name, u"Tarvil Test");
  EXPECT_EQ(read.signers[0].url, u"https://example.net/tarvil");
  // The signer's certificate, found among the blob's by issuer and serial number.
  ASSERT_TRUE(read.signers[0].certificate);
  const CertificateFacts& own = read.certificates[*read.signers[0].certificate];
  EXPECT_EQ(OneLine(*own.subject), "/CN=Tarvil Test Signer/O=Tarvil, Inc./C=DE");
  EXPECT_NE(std::find(subjects.begin(), subjects.end(), OneLine(*own.subject)), subjects.end());
}

// Every certificate of the outer blob as openssl shows it: names in RFC 2253 form, serial
// number, validity and both thumbprints.
TEST_F(SignatureCrossCheckTest, ReadsTheCertificatesAsOpensslShowsThem) {
  const std::string image = SignFixture(
      "certificates.exe", "-ac " + ShellQuoted(signer_->TimeStampCertificatePath()), false);
  const std::vector<std::uint8_t> blob = FirstCertificateEntry(ReadFileBytes(image));
  const std::string blob_path = dir_.Write("blob.der", blob);
  const Recorded read = Read(blob);
  ASSERT_EQ(read.certificates.size(), 2u);
  const std::string split = dir_.File("certificate-");
  ASSERT_TRUE(RunShellCommand("openssl pkcs7 -inform DER -print_certs -in " +
                              ShellQuoted(blob_path) + " | awk -v base=" + ShellQuoted(split) +
                              " '/BEGIN CERT/{n++} n{print > (base n \".pem\")}'")
                  .exited_zero);
  for (std::size_t i = 0; i < read.certificates.size(); ++i) {
    const std::string pem = ShellQuoted(split + std::to_string(i + 1) + ".pem");
    const std::string shown = RunShellCommand(
                                  "openssl x509 -noout -nameopt RFC2253 -dateopt iso_8601 -subject "
                                  "-issuer -serial -startdate -enddate -in " +
                                  pem + " && openssl x509 -noout -fingerprint -sha1 -in " + pem +
                                  " && openssl x509 -noout -fingerprint -sha256 -in " + pem +
                                  " && openssl x509 -noout -text -in " + pem)
                                  .output;
    const CertificateFacts& certificate = read.certificates[i];
    EXPECT_EQ(Values(shown, "subject=")[0], certificate.subject);
    EXPECT_EQ(Values(shown, "issuer=")[0], certificate.issuer);
    EXPECT_EQ(Lower(Values(shown, "serial=")[0]), certificate.serial);
    // "2027-01-04 12:57:41Z"
    std::string not_before = Values(shown, "notBefore=")[0];
    std::replace(not_before.begin(), not_before.end(), ' ', 'T');
    EXPECT_EQ(not_before, certificate.not_before);
    std::string sha1 = Lower(Values(shown, "sha1 Fingerprint=")[0]);
    std::erase(sha1, ':');
    EXPECT_EQ(sha1, HexText(certificate.sha1));
    std::string sha256 = Lower(Values(shown, "sha256 Fingerprint=")[0]);
    std::erase(sha256, ':');
    EXPECT_EQ(sha256, HexText(certificate.sha256));
    EXPECT_EQ(certificate.is_ca, shown.find("CA:TRUE") != std::string::npos) << shown;
  }
}

// Bytes changed after signing: in the image, the signature still verifies and its digest is
// the one it signed, which osslsigncode no longer computes; in the blob's signed attributes the
// signature fails, and in the content the messageDigest no longer matches.
TEST_F(SignatureCrossCheckTest, TellsChangedBytesApart) {
  const std::string image = SignFixture("changed.exe", "-n 'Qz Program'", false);
  std::vector<std::uint8_t> bytes = ReadFileBytes(image);
  const std::vector<std::uint8_t> blob = FirstCertificateEntry(bytes);
  const Recorded before = Read(blob);
  ASSERT_EQ(before.signatures.size(), 1u);

  bytes[0x400] ^= 0xFF;  // in .text
  const std::string changed = dir_.Write("changed-text.exe", bytes);
  const std::string shown = signer_->Verify(changed);
  const std::vector<std::string> current = Values(shown, "Current message digest    : ");
  const std::vector<std::string> calculated = Values(shown, "Calculated message digest : ");
  ASSERT_EQ(current.size(), 1u) << shown;
  EXPECT_EQ(Lower(current[0]), HexText(before.signatures[0].digest));
  EXPECT_NE(current[0], calculated[0]);
  const Recorded after = Read(FirstCertificateEntry(bytes));
  ASSERT_EQ(after.signers.size(), 1u);
  EXPECT_EQ(after.signers[0].check, SignatureCheck::kVerified);

  // The program name (osslsigncode writes it as ascii) lies in the authenticated attributes.
  std::vector<std::uint8_t> attributes_changed = blob;
  const std::vector<std::uint8_t> name = {'Q', 'z', ' ', 'P'};
  const auto at =
      std::search(attributes_changed.begin(), attributes_changed.end(), name.begin(), name.end());
  ASSERT_NE(at, attributes_changed.end());
  at[0] = 'X';
  const Recorded forged = Read(attributes_changed);
  ASSERT_EQ(forged.signers.size(), 1u);
  EXPECT_EQ(forged.signers[0].check, SignatureCheck::kFailed);
  EXPECT_EQ(forged.signers[0].message_digest_matches, true);
  EXPECT_EQ(forged.signers[0].program_name, u"Xz Program");

  std::vector<std::uint8_t> content_changed = blob;
  const std::vector<std::uint8_t>& digest = before.signatures[0].digest;
  const auto digest_at =
      std::search(content_changed.begin(), content_changed.end(), digest.begin(), digest.end());
  ASSERT_NE(digest_at, content_changed.end());
  digest_at[0] ^= 1;
  const Recorded other_content = Read(content_changed);
  ASSERT_EQ(other_content.signers.size(), 1u);
  EXPECT_EQ(other_content.signers[0].message_digest_matches, false);
  EXPECT_EQ(other_content.signers[0].check, SignatureCheck::kVerified);
}

}  // namespace
}  // namespace tarvil::test
