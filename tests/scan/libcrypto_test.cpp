// libcrypto as tarvil-scan links it on every system (on Windows the static one built from
// Debian's source package): it parses a code signature and certificates and verifies RSA and
// ECDSA signatures, the work the scan's signature reading asks of it.
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvil::test {
namespace {

// The signature osslsigncode made of tests/fixtures/hello64.exe (SHA-256, a self-signed RSA
// certificate of 1024 bits, no time stamp), as its certificate table holds it.
constexpr char kSignatureHex[] =
    "3082042506092a864886f70d010702a082041630820412020101310f300d06096086480165030402010500307906"
    "0a2b060104018237020104a06b30693034060a2b06010401823702010f302603020780a020a21e801c003c003c00"
    "3c004f00620073006f006c006500740065003e003e003e3031300d060960864801650304020105000420c7fcd046"
    "aeb686384c4541699f550bae6c9b1ffc0e8aaa68d89c2b3b2d0e3d89a08202143082021030820179a00302010202"
    "142d17108f0f64f933ac253074e39ba4410948497e300d06092a864886f70d01010b0500301a3118301606035504"
    "030c0f74617276696c207465737420525341301e170d3237303130343133313731305a170d333730313031313331"
    "3731305a301a3118301606035504030c0f74617276696c20746573742052534130819f300d06092a864886f70d01"
    "0101050003818d0030818902818100b5af6530427f05d5e201c024bcea0891cd7027d8b2fe533d7a93d65e9d2c4a"
    "d5554ac7ca1f30378fe2710cec9e7a5cb4473ffc561c91878d42c8678043012be5819966dc2efe3be169866d30cc"
    "7f322627895df6a5fec740adf7ebb1f6774e756befe3be7275a31973bba257cfef302a6015f714694bb947e9dfc0"
    "1ee87891250203010001a3533051301d0603551d0e04160414e5fd69f308b57afa672998ebe6162182b8b12fab30"
    "1f0603551d23041830168014e5fd69f308b57afa672998ebe6162182b8b12fab300f0603551d130101ff04053003"
    "0101ff300d06092a864886f70d01010b05000381810014ef118d2d3328611e2519415a4c66c82fdecc88978d5e41"
    "618e453c92f70de9800c90e0280752cd3c21af4ce997c4af6ec606512f482111bfe2769f8f44a5c683831c0acfb5"
    "82e6ab2532e3711a76a084c00b7566d156e5b1cd3c99d02f31634b018e03589171f3320c8b27bbe89343a06d9cd4"
    "fd8b342245b6522a1b4cbe9a31820167308201630201013032301a3118301606035504030c0f74617276696c2074"
    "6573742052534102142d17108f0f64f933ac253074e39ba4410948497e300d06096086480165030402010500a081"
    "88301906092a864886f70d010903310c060a2b060104018237020104301c06092a864886f70d010905310f170d32"
    "37303130343133313731305a301c060a2b06010401823702010b310e300c060a2b060104018237020115302f0609"
    "2a864886f70d01090431220420c84dc1a4551ed281d48aa10486093359f0fb19aa29ecf38901c2e73c2081a42e30"
    "0d06092a864886f70d010101050004818016d170ab2e12342c327f2c881b8138bd8221ffb1861f980770bd5c9cdd"
    "44da3497a3068400195a4c9307ee61c3f77d79c764057c0d2bce4fdde86feab7b3ef13d3506e6c6c306198e1e385"
    "b5390488e5a2bd760eee77a9bd000d830bc6a8424c3d41731db94bed64161e75d2805a0b7da3fcc2040c8b232ff7"
    "7c9d7ee8ce7387";

// A self-signed certificate of an ECDSA key on P-256, signed with SHA-256.
constexpr char kEcdsaCertificateHex[] =
    "3082018c30820133a0030201020214770fd40620208a6c745d8e91dd48326a41c96318300a06082a8648ce3d0403"
    "02301c311a301806035504030c1174617276696c2074657374204543445341301e170d3237303130343133313731"
    "305a170d3337303130313133313731305a301c311a301806035504030c1174617276696c20746573742045434453"
    "413059301306072a8648ce3d020106082a8648ce3d03010703420004f169f7b7ede5c3ca01bb35fe9e489caf1a3e"
    "7f91b0c59c44121aec3db70ccf783827c57e58ec619e84c891b7d4ae28f42eff61d59bb5cd2dd410e28f36789cbd"
    "a3533051301d0603551d0e0416041417e92d8f28a33b61586bc2dcdc7d1e25805f072d301f0603551d2304183016"
    "801417e92d8f28a33b61586bc2dcdc7d1e25805f072d300f0603551d130101ff040530030101ff300a06082a8648"
    "ce3d04030203470030440220555776484717ea509ed0bf761bbde8ff7c861ab3c77aeb4cb5fcb15af5617fcc0220"
    "7215cd2846a592107c7d07075c36f7da86c6edf9b3b6a3e4576fc0bf839e9af9";

std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(at, 2), nullptr, 16)));
  }
  return bytes;
}

struct Pkcs7Free {
  void operator()(PKCS7* value) const { PKCS7_free(value); }
};
struct X509Free {
  void operator()(X509* value) const { X509_free(value); }
};
struct BytesFree {
  void operator()(unsigned char* value) const { OPENSSL_free(value); }
};

std::unique_ptr<X509, X509Free> Certificate(const std::vector<std::uint8_t>& der) {
  const unsigned char* cursor = der.data();
  return std::unique_ptr<X509, X509Free>(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
}

std::string ObjectText(const ASN1_OBJECT* object) {
  char text[80] = {};
  OBJ_obj2txt(text, sizeof(text), object, 1);
  return text;
}

// The signer's RSA signature over its authenticated attributes, checked with the public key of
// the certificate the signature carries; and that certificate's own signature.
TEST(LibcryptoTest, ParsesACodeSignatureAndVerifiesItsRsaSignature) {
  const std::vector<std::uint8_t> der = FromHex(kSignatureHex);
  const unsigned char* cursor = der.data();
  const std::unique_ptr<PKCS7, Pkcs7Free> signature(
      d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size())));
  ASSERT_TRUE(signature);
  ASSERT_TRUE(PKCS7_type_is_signed(signature.get()));
  EXPECT_EQ(ObjectText(signature->d.sign->contents->type), "1.3.6.1.4.1.311.2.1.4");
  STACK_OF(X509)* certificates = signature->d.sign->cert;
  ASSERT_EQ(sk_X509_num(certificates), 1);
  X509* signer = sk_X509_value(certificates, 0);
  EXPECT_EQ(X509_verify(signer, X509_get0_pubkey(signer)), 1);
  STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(signature.get());
  ASSERT_EQ(sk_PKCS7_SIGNER_INFO_num(signers), 1);
  PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(signers, 0);
  EXPECT_EQ(OBJ_obj2nid(info->digest_alg->algorithm), NID_sha256);
  unsigned char* attributes = nullptr;
  const int attributes_size = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(info->auth_attr),
                                            &attributes, ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
  ASSERT_GT(attributes_size, 0);
  const std::unique_ptr<unsigned char, BytesFree> owned_attributes(attributes);
  for (const bool altered : {false, true}) {
    std::vector<std::uint8_t> signed_bytes(attributes, attributes + attributes_size);
    if (altered) signed_bytes.back() ^= 1;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(
        EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, X509_get0_pubkey(signer)), 1);
    EXPECT_EQ(EVP_DigestVerify(context, info->enc_digest->data,
                               static_cast<std::size_t>(info->enc_digest->length),
                               signed_bytes.data(), signed_bytes.size()),
              altered ? 0 : 1);
    EVP_MD_CTX_free(context);
  }
}

// An ECDSA signature verifies, and fails with one bit of the signed part changed.
TEST(LibcryptoTest, VerifiesAnEcdsaCertificate) {
  std::vector<std::uint8_t> der = FromHex(kEcdsaCertificateHex);
  const std::unique_ptr<X509, X509Free> certificate = Certificate(der);
  ASSERT_TRUE(certificate);
  EXPECT_EQ(X509_get_signature_nid(certificate.get()), NID_ecdsa_with_SHA256);
  EXPECT_EQ(X509_verify(certificate.get(), X509_get0_pubkey(certificate.get())), 1);
  // The subject's last byte lies inside the signed part: the name changes, the signature not.
  const std::string name = "tarvil test ECDSA";
  const auto at = std::search(der.begin(), der.end(), name.begin(), name.end());
  ASSERT_NE(at, der.end());
  *(at + static_cast<std::ptrdiff_t>(name.size()) - 1) ^= 1;
  const std::unique_ptr<X509, X509Free> altered = Certificate(der);
  ASSERT_TRUE(altered);
  EXPECT_NE(X509_verify(altered.get(), X509_get0_pubkey(certificate.get())), 1);
}

}  // namespace
}  // namespace tarvil::test
