// The signature reader's time per blob: the fastest of many readings of the first certificate
// table entry of each image named (a real signature, as bench/signature_parse.sh makes one), and
// of the builder's worst blobs at the size parsed.
//
// Usage: signature_parse [image...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "signing/signature_reader.h"
#include "tests/support/signature_blob_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_signer.h"

namespace {

using tarvil::test::Bytes;

class Counting final : public tarvil::SignatureVisitor {
 public:
  void OnSignature(const tarvil::SignatureFacts&) override { ++facts; }
  void OnSigner(const tarvil::SignerFacts&) override { ++facts; }
  void OnCertificate(const tarvil::CertificateFacts&) override { ++facts; }
  void OnProblem(const tarvil::SignatureProblem&) override { ++facts; }
  unsigned facts = 0;
};

// The fastest reading of `blob`, in microseconds, over at least `rounds` readings.
double FastestMicroseconds(const Bytes& blob, int rounds) {
  double fastest = 1e300;
  for (int round = 0; round < rounds; ++round) {
    Counting counting;
    const auto start = std::chrono::steady_clock::now();
    tarvil::ReadSignatures(platform::ByteView(blob.data(), blob.size()), counting);
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    fastest = std::min(fastest, took.count());
  }
  return fastest;
}

void Print(const std::string& what, const Bytes& blob, int rounds) {
  std::printf("%-48s %8zu bytes %10.1f us\n", what.c_str(), blob.size(),
              FastestMicroseconds(blob, rounds));
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const Bytes blob = tarvil::test::FirstCertificateEntry(tarvil::test::ReadFileBytes(argv[i]));
    if (blob.empty()) {
      std::fprintf(stderr, "%s: no certificate table entry\n", argv[i]);
      return 1;
    }
    Print(argv[i], blob, 200);
  }
  tarvil::test::SignatureBlobSpec minimal;
  minimal.certificates = 3000;
  Print("builder: 3000 minimal certificates", tarvil::test::SignatureBlob(minimal), 10);
  Print("builder: nested 50 deep", tarvil::test::NestedSignatureChain(50), 10);
  tarvil::test::SignatureBlobSpec wide;
  wide.nested.assign(40, tarvil::test::SignatureBlob({.certificates = 40}));
  Print("builder: 40 nested signatures of 40 certificates", tarvil::test::SignatureBlob(wide), 10);
  return 0;
}
