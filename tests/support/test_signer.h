// TestSigner: signs images with osslsigncode, with a key and certificates that openssl makes
// for the test (and a time-stamping authority of its own, so no server is asked): the
// cross-checks of the signature reader. Linux only, as the tools are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace tarvil::test {

// Why the signing tools cannot be used (to skip a test with), or none when they can.
std::optional<std::string> SigningToolsMissing();

class TestSigner {
 public:
  // Makes the signer's and the time-stamping authority's keys and self-signed certificates in
  // `dir`; Ready() says whether that worked.
  explicit TestSigner(const TempDir& dir);

  [[nodiscard]] bool Ready() const { return ready_; }
  // Signs `in` into `out`; `options` are more of osslsigncode sign's (-nest, -h sha1, -n ...).
  // `time_stamp` adds an RFC 3161 time stamp of 2026-01-04T12:00:00Z.
  [[nodiscard]] bool Sign(const std::string& in, const std::string& out, const std::string& options,
                          bool time_stamp = false) const;
  // What osslsigncode verify prints for `file` (it fails on the self-signed chain; its facts
  // are printed all the same).
  [[nodiscard]] std::string Verify(const std::string& file) const;

  [[nodiscard]] const std::string& CertificatePath() const { return certificate_; }
  [[nodiscard]] const std::string& TimeStampCertificatePath() const { return tsa_certificate_; }

  // The time of the time stamps Sign adds.
  static constexpr std::int64_t kTimeStampTime = 1767528000;

 private:
  std::string key_;
  std::string certificate_;
  std::string tsa_key_;
  std::string tsa_certificate_;
  bool ready_ = false;
};

// The bCertificate bytes of the first entry of the certificate table of the image in `bytes`
// (empty when it has none).
std::vector<std::uint8_t> FirstCertificateEntry(const std::vector<std::uint8_t>& bytes);

}  // namespace tarvil::test
