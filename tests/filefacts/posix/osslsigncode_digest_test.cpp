// The one pass's Authenticode digests against osslsigncode's, on images the test signs itself
// with a key and certificate it makes: the digest a signature holds is the one we compute of the
// signed image and of the image before it was signed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "filefacts/authenticode_digest.h"
#include "filefacts/file_digests.h"
#include "pe/pe_layout.h"
#include "platform/byte_view.h"
#include "platform/files.h"
#include "tests/support/digest_text.h"
#include "tests/support/program_run.h"
#include "tests/support/report_files.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

constexpr char kOsslsigncode[] = "/usr/bin/osslsigncode";
constexpr char kOpenssl[] = "/usr/bin/openssl";

// Our digest of the file with `algorithm` beside SHA-256, as the scan's pass takes it.
std::string OurDigest(const std::string& path, platform::DigestAlgorithm algorithm) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  const platform::ByteView view(bytes.data(), bytes.size());
  FileDigestsSetup setup;
  setup.authenticode = FindAuthenticodeLayout(view, platform::FindImageFrame(view));
  EXPECT_TRUE(setup.authenticode);
  setup.authenticode_algorithms.Add(algorithm);
  platform::File file;
  EXPECT_EQ(platform::OpenExistingForReading(WidePath(path), file), platform::ERROR_SUCCESS);
  ReadAhead reader(file, bytes.size(), ReadAhead::kMostPieces);
  const FileDigests digests = DigestFile(reader, {}, bytes.size(), setup);
  return DigestHex(digests.authentihash.Of(algorithm));
}

// The digest osslsigncode computes of a signed image, from its "Calculated message digest" line.
std::string OsslsigncodeDigest(const std::string& path) {
  const ProgramRun run =
      RunProgram(kOsslsigncode, {"verify", "-in", path}, ".", OutputTarget::kSharedWithErrors);
  const std::string key = "Calculated message digest";
  const std::size_t at = run.standard_output.find(key);
  if (at == std::string::npos) {
    ADD_FAILURE() << run.standard_output;
    return {};
  }
  const std::size_t colon = run.standard_output.find(':', at);
  std::string digest;
  for (std::size_t index = colon + 1; index < run.standard_output.size(); ++index) {
    const char c = run.standard_output[index];
    if (c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) break;
    digest.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return digest;
}

TEST(OsslsigncodeDigestTest, DigestsEqualOsslsigncodesOnImagesSignedHere) {
  if (::access(kOsslsigncode, X_OK) != 0 || ::access(kOpenssl, X_OK) != 0) {
    GTEST_SKIP() << kOsslsigncode << " or " << kOpenssl << " is not installed";
  }
  TempDir dir;
  const std::string key = dir.Path() + "/key.pem";
  const std::string certificate = dir.Path() + "/certificate.pem";
  const ProgramRun made =
      RunProgram(kOpenssl,
                 {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                  certificate, "-days", "2", "-subj", "/CN=tarvil test"},
                 dir.Path(), OutputTarget::kSharedWithErrors);
  ASSERT_EQ(made.exit_status, 0) << made.standard_output;
  // A length that is no multiple of 8 is padded by signing, and so by our digest of it unsigned.
  std::vector<std::uint8_t> odd = ReadFileBytes(FixturePath("hello64.exe"));
  odd.insert(odd.end(), {'a', 'b', 'c'});
  const std::string images[] = {FixturePath("hello64.exe"), FixturePath("hello32.exe"),
                                FixturePath("lib32.dll"), dir.Write("odd.exe", odd)};
  struct Algorithm {
    const char* name;
    platform::DigestAlgorithm algorithm;
  };
  const Algorithm algorithms[] = {{"md5", platform::DigestAlgorithm::kMd5},
                                  {"sha1", platform::DigestAlgorithm::kSha1},
                                  {"sha256", platform::DigestAlgorithm::kSha256},
                                  {"sha384", platform::DigestAlgorithm::kSha384},
                                  {"sha512", platform::DigestAlgorithm::kSha512}};
  for (const std::string& image : images) {
    for (const Algorithm& algorithm : algorithms) {
      SCOPED_TRACE(image + " " + algorithm.name);
      const std::string signed_image = dir.Path() + "/signed-" + algorithm.name + ".exe";
      ::unlink(signed_image.c_str());
      const ProgramRun signing = RunProgram(kOsslsigncode,
                                            {"sign", "-h", algorithm.name, "-key", key, "-certs",
                                             certificate, "-in", image, "-out", signed_image},
                                            dir.Path(), OutputTarget::kSharedWithErrors);
      ASSERT_EQ(signing.exit_status, 0) << signing.standard_output;
      const std::string theirs = OsslsigncodeDigest(signed_image);
      EXPECT_EQ(theirs.size(), 2 * platform::DigestSize(algorithm.algorithm));
      EXPECT_EQ(OurDigest(signed_image, algorithm.algorithm), theirs);
      EXPECT_EQ(OurDigest(image, algorithm.algorithm), theirs);
    }
  }
}

}  // namespace
}  // namespace tarvil::test
