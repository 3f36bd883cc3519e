// Reading an Authenticode signature's PKCS#7 SignedData with libcrypto, nested ones included.
#include "signing/signature_reader.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <span>
#include <string_view>

#include "signing/openssl_owners.h"

namespace tarvil {
namespace {

using Bytes = std::span<const unsigned char>;

// The OIDs libcrypto has no NID for.
constexpr const char* kIndirectDataOid = "1.3.6.1.4.1.311.2.1.4";
constexpr const char* kOpusInfoOid = "1.3.6.1.4.1.311.2.1.12";
constexpr const char* kNestedSignatureOid = "1.3.6.1.4.1.311.2.4.1";
constexpr const char* kRfc3161TimeStampOid = "1.3.6.1.4.1.311.3.3.1";

// The longest OID text kept: real ones take some twenty characters.
constexpr int kOidTextLimit = 128;
// The longest image digest (SHA-512's).
constexpr int kDigestLimit = 64;

struct KnownObjects {
  Asn1ObjectOwner indirect_data{OBJ_txt2obj(kIndirectDataOid, 1)};
  Asn1ObjectOwner opus_info{OBJ_txt2obj(kOpusInfoOid, 1)};
  Asn1ObjectOwner nested_signature{OBJ_txt2obj(kNestedSignatureOid, 1)};
  Asn1ObjectOwner rfc3161_time_stamp{OBJ_txt2obj(kRfc3161TimeStampOid, 1)};
};

// One DER element: its tag and class and where its contents lie.
struct DerElement {
  int tag = 0;
  int tag_class = 0;
  bool constructed = false;
  Bytes contents;
  Bytes rest;  // what follows the element
};

// The element at the front of `bytes`; none for a broken header, a length past the bytes, or an
// indefinite length (which DER has not).
std::optional<DerElement> ReadElement(Bytes bytes) {
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(LONG_MAX)) return std::nullopt;
  const unsigned char* at = bytes.data();
  long length = 0;
  int tag = 0;
  int tag_class = 0;
  const int flags =
      ASN1_get_object(&at, &length, &tag, &tag_class, static_cast<long>(bytes.size()));
  if ((flags & 0x80) != 0 || (flags & 0x01) != 0 || length < 0) return std::nullopt;
  const auto header = static_cast<std::size_t>(at - bytes.data());
  const auto size = static_cast<std::size_t>(length);
  if (size > bytes.size() - header) return std::nullopt;
  return DerElement{tag, tag_class, (flags & V_ASN1_CONSTRUCTED) != 0, bytes.subspan(header, size),
                    bytes.subspan(header + size)};
}

Bytes StringBytes(const ASN1_STRING* text) {
  if (text == nullptr || ASN1_STRING_length(text) <= 0) return {};
  return {ASN1_STRING_get0_data(text), static_cast<std::size_t>(ASN1_STRING_length(text))};
}

// The dotted text of an OID; empty when it has none or is too long to be one.
std::string ObjectText(const ASN1_OBJECT* object) {
  if (object == nullptr) return {};
  char text[kOidTextLimit];
  const int length = OBJ_obj2txt(text, kOidTextLimit, object, 1);
  if (length <= 0 || length >= kOidTextLimit) return {};
  return std::string(text, static_cast<std::size_t>(length));
}

AlgorithmFacts AlgorithmOf(const X509_ALGOR* algorithm) {
  const ASN1_OBJECT* object = nullptr;
  if (algorithm != nullptr) X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
  AlgorithmFacts facts;
  facts.oid = ObjectText(object);
  switch (object == nullptr ? NID_undef : OBJ_obj2nid(object)) {
    case NID_md5:
      facts.digest = DigestAlgorithm::kMd5;
      break;
    case NID_sha1:
      facts.digest = DigestAlgorithm::kSha1;
      break;
    case NID_sha256:
      facts.digest = DigestAlgorithm::kSha256;
      break;
    case NID_sha384:
      facts.digest = DigestAlgorithm::kSha384;
      break;
    case NID_sha512:
      facts.digest = DigestAlgorithm::kSha512;
      break;
    default:
      facts.digest = DigestAlgorithm::kOther;
      break;
  }
  return facts;
}

void AppendNumber(std::string& text, int value, int width) {
  char digits[8];
  int count = 0;
  auto rest = static_cast<unsigned>(std::max(value, 0));
  do {
    digits[count++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0 && count < 8);
  for (int pad = count; pad < width; ++pad) text.push_back('0');
  while (count > 0) text.push_back(digits[--count]);
}

// What one signature's read found, handed on to the visitor.
class SignatureRead {
 public:
  explicit SignatureRead(SignatureVisitor& visitor)
      : visitor_(visitor),
        parse_context_(OSSL_LIB_CTX_new()),
        no_provider_(parse_context_ ? OSSL_PROVIDER_load(parse_context_.get(), "null") : nullptr) {}

  void ReadEntry(Bytes der) { Read(der, 0, std::nullopt); }

 private:
  void Problem(SignatureProblemKind kind, std::optional<std::uint64_t> signature) {
    visitor_.OnProblem({kind, signature});
  }

  // A text of at most kSignatureTextLimit bytes, else none and a problem.
  std::optional<std::string> Limited(std::string text, std::uint64_t signature) {
    if (text.size() <= kSignatureTextLimit) return text;
    Problem(SignatureProblemKind::kTextTooLong, signature);
    return std::nullopt;
  }

  std::optional<std::string> NameText(const X509_NAME* name, std::uint64_t signature) {
    if (name == nullptr) return std::nullopt;
    const BioOwner bio(BIO_new(BIO_s_mem()));
    if (!bio) return std::nullopt;
    // Characters past ASCII and control characters come out escaped, so the text is ASCII.
    if (X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253) < 0) return std::nullopt;
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    if (length < 0 || data == nullptr) return std::string();
    return Limited(std::string(data, static_cast<std::size_t>(length)), signature);
  }

  std::optional<std::string> SerialText(const ASN1_INTEGER* serial, std::uint64_t signature) {
    if (serial == nullptr) return std::nullopt;
    if (2 * StringBytes(serial).size() > kSignatureTextLimit) {
      Problem(SignatureProblemKind::kTextTooLong, signature);
      return std::nullopt;
    }
    const BignumOwner number(ASN1_INTEGER_to_BN(serial, nullptr));
    if (!number) return std::nullopt;
    const OpenSslText hex(BN_bn2hex(number.get()));
    if (!hex) return std::nullopt;
    std::string text(hex.get());
    for (char& digit : text) {
      if (digit >= 'A' && digit <= 'F') digit = static_cast<char>(digit - 'A' + 'a');
    }
    return text;
  }

  std::optional<std::string> TimeText(const ASN1_TIME* time, std::uint64_t signature) {
    std::tm parts{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) {
      Problem(SignatureProblemKind::kTimeUnreadable, signature);
      return std::nullopt;
    }
    std::string text;
    AppendNumber(text, parts.tm_year + 1900, 4);
    text.push_back('-');
    AppendNumber(text, parts.tm_mon + 1, 2);
    text.push_back('-');
    AppendNumber(text, parts.tm_mday, 2);
    text.push_back('T');
    AppendNumber(text, parts.tm_hour, 2);
    text.push_back(':');
    AppendNumber(text, parts.tm_min, 2);
    text.push_back(':');
    AppendNumber(text, parts.tm_sec, 2);
    text.push_back('Z');
    return text;
  }

  // An SpcString (unicode [0] as BMP, ascii [1] as IA5) as UTF-16.
  std::optional<std::u16string> SpcStringText(const DerElement& choice, std::uint64_t signature) {
    if (choice.tag_class != V_ASN1_CONTEXT_SPECIFIC || choice.constructed) return std::nullopt;
    const Bytes bytes = choice.contents;
    if (bytes.size() > 2 * kSignatureTextLimit) {
      Problem(SignatureProblemKind::kTextTooLong, signature);
      return std::nullopt;
    }
    std::u16string text;
    if (choice.tag == 0) {
      for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
        text.push_back(static_cast<char16_t>(bytes[at] << 8 | bytes[at + 1]));
      }
    } else {
      // IA5 is 7-bit; a byte past it is taken as Latin-1, as the other texts of the file are.
      for (const unsigned char byte : bytes) text.push_back(static_cast<char16_t>(byte));
    }
    return text;
  }

  // SpcSpOpusInfo ::= SEQUENCE { programName [0] EXPLICIT SpcString OPTIONAL,
  //                              moreInfo [1] EXPLICIT SpcLink OPTIONAL }
  void ReadOpusInfo(const ASN1_TYPE* value, SignerFacts& signer) {
    if (value == nullptr || value->type != V_ASN1_SEQUENCE) return;
    const std::optional<DerElement> sequence = ReadElement(StringBytes(value->value.sequence));
    if (!sequence || sequence->tag != V_ASN1_SEQUENCE) return;
    Bytes rest = sequence->contents;
    while (const std::optional<DerElement> member = ReadElement(rest)) {
      rest = member->rest;
      if (member->tag_class != V_ASN1_CONTEXT_SPECIFIC || !member->constructed) continue;
      const std::optional<DerElement> inner = ReadElement(member->contents);
      if (!inner) continue;
      if (member->tag == 0) {
        signer.program_name = SpcStringText(*inner, signer.signature);
      } else if (member->tag == 1 && inner->tag_class == V_ASN1_CONTEXT_SPECIFIC) {
        // SpcLink ::= CHOICE { url [0] IMPLICIT IA5String, moniker [1], file [2] EXPLICIT
        // SpcString }
        if (inner->tag == 0 && !inner->constructed) {
          signer.url = SpcStringText({1, V_ASN1_CONTEXT_SPECIFIC, false, inner->contents, {}},
                                     signer.signature);
        } else if (inner->tag == 2 && inner->constructed) {
          if (const std::optional<DerElement> file = ReadElement(inner->contents)) {
            signer.url = SpcStringText(*file, signer.signature);
          }
        }
      }
    }
  }

  std::optional<TimeStampFacts> CounterSignatureTime(const ASN1_TYPE* value,
                                                     std::uint64_t signature) {
    if (value == nullptr || value->type != V_ASN1_SEQUENCE) return std::nullopt;
    const Bytes bytes = StringBytes(value->value.sequence);
    const unsigned char* at = bytes.data();
    const SignerInfoOwner counter(
        d2i_PKCS7_SIGNER_INFO(nullptr, &at, static_cast<long>(bytes.size())));
    if (!counter) return std::nullopt;
    const ASN1_TYPE* time = PKCS7_get_signed_attribute(counter.get(), NID_pkcs9_signingTime);
    if (time == nullptr || (time->type != V_ASN1_UTCTIME && time->type != V_ASN1_GENERALIZEDTIME)) {
      Problem(SignatureProblemKind::kTimeUnreadable, signature);
      return std::nullopt;
    }
    std::optional<std::string> text = TimeText(time->value.utctime, signature);
    if (!text) return std::nullopt;
    return TimeStampFacts{TimeStampKind::kCounterSignature, std::move(*text)};
  }

  std::optional<TimeStampFacts> Rfc3161Time(const ASN1_TYPE* value, std::uint64_t signature) {
    if (value == nullptr || value->type != V_ASN1_SEQUENCE) return std::nullopt;
    const Pkcs7Owner token = ParsePkcs7(StringBytes(value->value.sequence));
    const PKCS7* content =
        token && PKCS7_type_is_signed(token.get()) ? token->d.sign->contents : nullptr;
    if (content == nullptr || OBJ_obj2nid(content->type) != NID_id_smime_ct_TSTInfo ||
        content->d.other == nullptr || content->d.other->type != V_ASN1_OCTET_STRING) {
      Problem(SignatureProblemKind::kTimeUnreadable, signature);
      return std::nullopt;
    }
    const Bytes info_bytes = StringBytes(content->d.other->value.octet_string);
    const unsigned char* info_at = info_bytes.data();
    const TstInfoOwner info(
        d2i_TS_TST_INFO(nullptr, &info_at, static_cast<long>(info_bytes.size())));
    std::optional<std::string> text =
        TimeText(info ? TS_TST_INFO_get_time(info.get()) : nullptr, signature);
    if (!text) return std::nullopt;
    return TimeStampFacts{TimeStampKind::kRfc3161, std::move(*text)};
  }

  // The key of a certificate parsed without decoding it, decoded with libcrypto's algorithms.
  static KeyOwner DecodeKey(X509* certificate) {
    unsigned char* encoded = nullptr;
    const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &encoded);
    const OpenSslBytes owned(encoded);
    if (length <= 0) return nullptr;
    const unsigned char* at = owned.get();
    return KeyOwner(d2i_PUBKEY(nullptr, &at, length));
  }

  // Whether the signer's signature verifies with `certificate`'s key, and whether its
  // messageDigest attribute is the digest of `content`.
  SignatureCheck Verify(PKCS7_SIGNER_INFO* info, X509* certificate, Bytes content,
                        SignerFacts& signer) {
    const EVP_MD* digest = EVP_get_digestbyobj(info->digest_alg->algorithm);
    if (digest == nullptr) return SignatureCheck::kUnsupportedDigest;
    const KeyOwner owned_key = DecodeKey(certificate);
    EVP_PKEY* key = owned_key.get();
    // Authenticode's keys; a DSA key's work grows with its parameters, which the file chooses.
    if (key == nullptr ||
        (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA && EVP_PKEY_get_base_id(key) != EVP_PKEY_EC)) {
      return SignatureCheck::kUnsupportedKey;
    }
    Bytes signed_bytes = content;
    OpenSslBytes attributes;
    if (sk_X509_ATTRIBUTE_num(info->auth_attr) > 0) {
      unsigned char* encoded = nullptr;
      // The attributes are signed as a SET OF, not under their [0] tag.
      const int length = ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE*>(info->auth_attr),
                                       &encoded, ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
      attributes.reset(encoded);
      if (length <= 0) return SignatureCheck::kFailed;
      signed_bytes = Bytes(attributes.get(), static_cast<std::size_t>(length));
      const ASN1_OCTET_STRING* message_digest = PKCS7_digest_from_attributes(info->auth_attr);
      unsigned char computed[EVP_MAX_MD_SIZE];
      unsigned int computed_size = 0;
      const bool digested = EVP_Digest(content.data(), content.size(), computed, &computed_size,
                                       digest, nullptr) == 1;
      const Bytes stored = StringBytes(message_digest);
      signer.message_digest_matches = digested && message_digest != nullptr &&
                                      stored.size() == computed_size &&
                                      std::equal(stored.begin(), stored.end(), computed);
    }
    const DigestContextOwner context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, digest, nullptr, key) != 1) {
      return SignatureCheck::kFailed;
    }
    const Bytes signature_bytes = StringBytes(info->enc_digest);
    return EVP_DigestVerify(context.get(), signature_bytes.data(), signature_bytes.size(),
                            signed_bytes.data(), signed_bytes.size()) == 1
               ? SignatureCheck::kVerified
               : SignatureCheck::kFailed;
  }

  // The content a signer's messageDigest covers: the contents of SpcIndirectDataContent without
  // its outer tag and length, or a data content's octets.
  Bytes ReadContent(const PKCS7* content, SignatureFacts& facts) {
    if (content == nullptr) return {};
    if (OBJ_obj2nid(content->type) == NID_pkcs7_data) return StringBytes(content->d.data);
    if (!facts.indirect_data) return {};
    const ASN1_TYPE* other = content->d.other;
    const std::optional<DerElement> sequence = other != nullptr && other->type == V_ASN1_SEQUENCE
                                                   ? ReadElement(StringBytes(other->value.sequence))
                                                   : std::nullopt;
    // SpcIndirectDataContent ::= SEQUENCE { data SpcAttributeTypeAndOptionalValue,
    //                                       messageDigest DigestInfo }
    const std::optional<DerElement> data = sequence && sequence->tag == V_ASN1_SEQUENCE
                                               ? ReadElement(sequence->contents)
                                               : std::nullopt;
    const Bytes digest_info = data ? data->rest : Bytes();
    const unsigned char* at = digest_info.data();
    const DigestInfoOwner info(
        digest_info.empty() ? nullptr
                            : d2i_X509_SIG(nullptr, &at, static_cast<long>(digest_info.size())));
    if (!info) {
      Problem(SignatureProblemKind::kContentUnreadable, facts.index);
      return sequence ? sequence->contents : Bytes();
    }
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* digest = nullptr;
    X509_SIG_get0(info.get(), &algorithm, &digest);
    facts.digest_algorithm = AlgorithmOf(algorithm);
    const Bytes digest_bytes = StringBytes(digest);
    if (digest_bytes.size() > kDigestLimit) {
      Problem(SignatureProblemKind::kDigestTooLong, facts.index);
    } else {
      facts.digest.assign(digest_bytes.begin(), digest_bytes.end());
    }
    return sequence->contents;
  }

  CertificateFacts CertificateOf(X509* certificate, std::uint64_t signature, std::uint64_t index) {
    CertificateFacts facts;
    facts.signature = signature;
    facts.index = index;
    facts.subject = NameText(X509_get_subject_name(certificate), signature);
    facts.issuer = NameText(X509_get_issuer_name(certificate), signature);
    facts.serial = SerialText(X509_get0_serialNumber(certificate), signature);
    facts.not_before = TimeText(X509_get0_notBefore(certificate), signature);
    facts.not_after = TimeText(X509_get0_notAfter(certificate), signature);
    // Digested here, not by X509_digest, which takes its algorithms from the context the
    // certificate was parsed in.
    unsigned char* encoded = nullptr;
    const int length = i2d_X509(certificate, &encoded);
    const OpenSslBytes owned(encoded);
    if (length > 0) {
      const auto size = static_cast<std::size_t>(length);
      if (EVP_Digest(owned.get(), size, facts.sha1.data(), nullptr, EVP_sha1(), nullptr) != 1) {
        facts.sha1 = {};
      }
      if (EVP_Digest(owned.get(), size, facts.sha256.data(), nullptr, EVP_sha256(), nullptr) != 1) {
        facts.sha256 = {};
      }
    }
    int critical = 0;
    const BasicConstraintsOwner constraints(static_cast<BASIC_CONSTRAINTS*>(
        X509_get_ext_d2i(certificate, NID_basic_constraints, &critical, nullptr)));
    facts.is_ca = constraints && constraints->ca != 0;
    return facts;
  }

  // The values of the attributes of `attributes` whose type is `object`, in order.
  template <typename Each>
  static void ForEachValue(const STACK_OF(X509_ATTRIBUTE) * attributes, const ASN1_OBJECT* object,
                           const Each& each) {
    if (object == nullptr) return;
    const int count = X509at_get_attr_count(attributes);
    for (int i = 0; i < count; ++i) {
      X509_ATTRIBUTE* attribute = X509at_get_attr(attributes, i);
      if (OBJ_cmp(X509_ATTRIBUTE_get0_object(attribute), object) != 0) continue;
      const int values = X509_ATTRIBUTE_count(attribute);
      for (int v = 0; v < values; ++v) each(X509_ATTRIBUTE_get0_type(attribute, v));
    }
  }

  void Read(Bytes der, unsigned depth, std::optional<std::uint64_t> parent) {
    if (next_index_ == kSignatureLimit) {
      if (!limit_reported_) Problem(SignatureProblemKind::kSignaturesPastLimit, parent);
      limit_reported_ = true;
      return;
    }
    Pkcs7Owner blob = ParsePkcs7(der);
    if (!blob) {
      Problem(SignatureProblemKind::kNotPkcs7, parent);
      return;
    }
    if (!PKCS7_type_is_signed(blob.get()) || blob->d.sign == nullptr) {
      Problem(SignatureProblemKind::kNotSignedData, parent);
      return;
    }
    PKCS7_SIGNED* signed_data = blob->d.sign;
    SignatureFacts facts;
    facts.index = next_index_++;
    facts.parent = parent;
    facts.depth = depth;
    const PKCS7* content = signed_data->contents;
    facts.content_type = content != nullptr ? ObjectText(content->type) : std::string();
    facts.indirect_data =
        content != nullptr && OBJ_cmp(content->type, objects_.indirect_data.get()) == 0;
    const Bytes content_bytes = ReadContent(content, facts);
    STACK_OF(PKCS7_SIGNER_INFO)* signers = signed_data->signer_info;
    STACK_OF(X509)* certificates = signed_data->cert;
    const int signer_count = std::max(sk_PKCS7_SIGNER_INFO_num(signers), 0);
    const int certificate_count = std::max(sk_X509_num(certificates), 0);
    facts.signer_count = static_cast<std::uint64_t>(signer_count);
    facts.certificate_count = static_cast<std::uint64_t>(certificate_count);
    visitor_.OnSignature(facts);
    if (facts.signer_count > kSignerLimit) {
      Problem(SignatureProblemKind::kSignersTruncated, facts.index);
    }
    if (facts.certificate_count > kSignatureCertificateLimit) {
      Problem(SignatureProblemKind::kCertificatesTruncated, facts.index);
    }

    std::vector<std::vector<unsigned char>> nested;
    const int signers_read = std::min(signer_count, static_cast<int>(kSignerLimit));
    for (int i = 0; i < signers_read; ++i) {
      PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(signers, i);
      SignerFacts signer;
      signer.signature = facts.index;
      signer.index = static_cast<std::uint64_t>(i);
      X509* certificate = nullptr;
      if (info->issuer_and_serial != nullptr) {
        signer.issuer = NameText(info->issuer_and_serial->issuer, facts.index);
        signer.serial = SerialText(info->issuer_and_serial->serial, facts.index);
        certificate = X509_find_by_issuer_and_serial(certificates, info->issuer_and_serial->issuer,
                                                     info->issuer_and_serial->serial);
      }
      signer.digest_algorithm = AlgorithmOf(info->digest_alg);
      signer.signature_algorithm = AlgorithmOf(info->digest_enc_alg).oid;
      for (int c = 0; certificate != nullptr && c < certificate_count; ++c) {
        if (sk_X509_value(certificates, c) != certificate) continue;
        if (static_cast<std::uint64_t>(c) < kSignatureCertificateLimit) {
          signer.certificate = static_cast<std::uint64_t>(c);
        }
        break;
      }
      signer.check = certificate == nullptr ? SignatureCheck::kNoCertificate
                                            : Verify(info, certificate, content_bytes, signer);
      ForEachValue(info->auth_attr, objects_.opus_info.get(),
                   [&](const ASN1_TYPE* value) { ReadOpusInfo(value, signer); });
      ForEachValue(info->unauth_attr, OBJ_nid2obj(NID_pkcs9_countersignature),
                   [&](const ASN1_TYPE* value) {
                     if (!signer.time_stamp) {
                       signer.time_stamp = CounterSignatureTime(value, facts.index);
                     }
                   });
      ForEachValue(info->unauth_attr, objects_.rfc3161_time_stamp.get(),
                   [&](const ASN1_TYPE* value) {
                     if (!signer.time_stamp) signer.time_stamp = Rfc3161Time(value, facts.index);
                   });
      ForEachValue(info->unauth_attr, objects_.nested_signature.get(), [&](const ASN1_TYPE* value) {
        if (value == nullptr || value->type != V_ASN1_SEQUENCE) {
          Problem(SignatureProblemKind::kNotPkcs7, facts.index);
          return;
        }
        // At most as many as can still be read; their bytes lie inside this blob.
        if (nested.size() < kSignatureLimit) {
          const Bytes bytes = StringBytes(value->value.sequence);
          nested.emplace_back(bytes.begin(), bytes.end());
        }
      });
      visitor_.OnSigner(signer);
    }
    const int certificates_read =
        std::min(certificate_count, static_cast<int>(kSignatureCertificateLimit));
    for (int c = 0; c < certificates_read; ++c) {
      visitor_.OnCertificate(CertificateOf(sk_X509_value(certificates, c), facts.index,
                                           static_cast<std::uint64_t>(c)));
    }
    // The nested signatures are read once this one's structures are released: only their bytes
    // are held, one copy per level.
    blob.reset();
    for (const std::vector<unsigned char>& bytes : nested) {
      if (depth + 1 > kSignatureDepthLimit) {
        Problem(SignatureProblemKind::kNestingTooDeep, facts.index);
        break;
      }
      Read(bytes, depth + 1, facts.index);
    }
  }

  // The blobs are parsed in a library context that offers no algorithm (only the null
  // provider): libcrypto then leaves the certificates' keys undecoded, which with its decoders
  // costs some 60 us a certificate, and the key of a signer's certificate is decoded alone.
  [[nodiscard]] Pkcs7Owner ParsePkcs7(Bytes der) const {
    if (der.empty() || der.size() > static_cast<std::size_t>(LONG_MAX) || !no_provider_) {
      return nullptr;
    }
    const unsigned char* at = der.data();
    // ASN1_VALUE is libcrypto's opaque name of any item's structure, here a PKCS7.
    return Pkcs7Owner(reinterpret_cast<PKCS7*>(
        ASN1_item_d2i_ex(nullptr, &at, static_cast<long>(der.size()), ASN1_ITEM_rptr(PKCS7),
                         parse_context_.get(), nullptr)));
  }

  SignatureVisitor& visitor_;
  LibraryContextOwner parse_context_;
  ProviderOwner no_provider_;
  KnownObjects objects_;
  std::uint64_t next_index_ = 0;
  bool limit_reported_ = false;
};

}  // namespace

void ReadSignatureBytes(std::span<const std::uint8_t> der, SignatureVisitor& visitor) {
  if (der.size() > kSignatureBlobLimit) {
    visitor.OnProblem({SignatureProblemKind::kBlobTooLarge, std::nullopt});
    return;
  }
  SignatureRead read(visitor);
  read.ReadEntry(der);
  // libcrypto keeps its errors in a queue of the thread's: a hostile blob must not grow it.
  ERR_clear_error();
}

}  // namespace tarvil
