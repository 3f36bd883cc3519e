// TestSigner on Linux: openssl req for the certificates, osslsigncode for the signatures.
#include "tests/support/test_signer.h"

#include "image/certificate_table.h"
#include "pe/pe_layout.h"
#include "platform/byte_view.h"
#include "tests/support/shell_command.h"

namespace tarvil::test {

std::optional<std::string> SigningToolsMissing() {
  if (!RunShellCommand("command -v osslsigncode >/dev/null").exited_zero) {
    return "osslsigncode is not installed";
  }
  if (!RunShellCommand("command -v openssl >/dev/null").exited_zero) {
    return "openssl is not installed";
  }
  return std::nullopt;
}

TestSigner::TestSigner(const TempDir& dir)
    : key_(dir.File("signer.key")),
      certificate_(dir.File("signer.pem")),
      tsa_key_(dir.File("tsa.key")),
      tsa_certificate_(dir.File("tsa.pem")) {
  const std::string config = dir.Write("tsa.cnf",
                                       "[req]\ndistinguished_name=dn\n[dn]\n[tsa]\n"
                                       "basicConstraints=critical,CA:FALSE\n"
                                       "extendedKeyUsage=critical,timeStamping\n");
  ready_ = RunShellCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -keyout " +
                           ShellQuoted(key_) + " -out " + ShellQuoted(certificate_) +
                           " -subj '/CN=Tarvil Test Signer/O=Tarvil, Inc./C=DE' 2>/dev/null")
               .exited_zero &&
           RunShellCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -keyout " +
                           ShellQuoted(tsa_key_) + " -out " + ShellQuoted(tsa_certificate_) +
                           " -subj '/CN=Tarvil Test TSA' -config " + ShellQuoted(config) +
                           " -extensions tsa 2>/dev/null")
               .exited_zero;
}

bool TestSigner::Sign(const std::string& in, const std::string& out, const std::string& options,
                      bool time_stamp) const {
  std::string command = "osslsigncode sign -certs " + ShellQuoted(certificate_) + " -key " +
                        ShellQuoted(key_) + " " + options;
  if (time_stamp) {
    command += " -TSA-certs " + ShellQuoted(tsa_certificate_) + " -TSA-key " +
               ShellQuoted(tsa_key_) + " -TSA-time " + std::to_string(kTimeStampTime);
  }
  command += " -in " + ShellQuoted(in) + " -out " + ShellQuoted(out) + " >/dev/null 2>&1";
  return RunShellCommand(command).exited_zero;
}

std::string TestSigner::Verify(const std::string& file) const {
  return RunShellCommand("osslsigncode verify -in " + ShellQuoted(file) + " 2>/dev/null; true")
      .output;
}

namespace {

class FirstEntry final : public CertificateVisitor {
 public:
  void OnCertificateTable(const CertificateTableFacts&) override {}
  bool OnCertificate(const CertificateEntry& entry) override {
    found = entry;
    return false;
  }
  void OnProblem(const CertificateProblem&) override {}
  std::optional<CertificateEntry> found;
};

}  // namespace

std::vector<std::uint8_t> FirstCertificateEntry(const std::vector<std::uint8_t>& bytes) {
  const platform::ByteView file(bytes.data(), bytes.size());
  const std::optional<platform::ImageFrame> frame =
      platform::FindImageFrame(file, {platform::OptionalHeaderLayout::kPe32Plus});
  if (!frame) return {};
  FirstEntry entry;
  ReadCertificateTable(file, frame->headers, entry);
  if (!entry.found || !file.Contains(entry.found->data_offset, entry.found->data_size)) return {};
  std::vector<std::uint8_t> data(static_cast<std::size_t>(entry.found->data_size));
  file.CopyOut(entry.found->data_offset, data);
  return data;
}

}  // namespace tarvil::test
