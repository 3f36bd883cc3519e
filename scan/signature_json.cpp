// The JSON view of the signatures in the certificate table: each signature, nested ones
// included, with its signers and certificates, and whether its image digest is the image's.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "job/contract/hex_digits.h"
#include "scan/enum_names.h"
#include "scan/fact_json.h"
#include "scan/fact_part.h"
#include "scan/image_signatures.h"

namespace tarvil {
namespace {

constexpr EnumName<DigestAlgorithm> kDigestAlgorithmNames[] = {
    {DigestAlgorithm::kMd5, u"md5"},       {DigestAlgorithm::kSha1, u"sha1"},
    {DigestAlgorithm::kSha256, u"sha256"}, {DigestAlgorithm::kSha384, u"sha384"},
    {DigestAlgorithm::kSha512, u"sha512"}, {DigestAlgorithm::kOther, u"other"},
};
static_assert(NamesEveryValueInOrder(kDigestAlgorithmNames));

constexpr EnumName<TimeStampKind> kTimeStampKindNames[] = {
    {TimeStampKind::kCounterSignature, u"counter_signature"},
    {TimeStampKind::kRfc3161, u"rfc3161"},
};
static_assert(NamesEveryValueInOrder(kTimeStampKindNames));

constexpr EnumName<SignatureCheck> kSignatureCheckNames[] = {
    {SignatureCheck::kVerified, u"verified"},
    {SignatureCheck::kFailed, u"failed"},
    {SignatureCheck::kNoCertificate, u"no_certificate"},
    {SignatureCheck::kUnsupportedKey, u"unsupported_key"},
    {SignatureCheck::kUnsupportedDigest, u"unsupported_digest"},
};
static_assert(NamesEveryValueInOrder(kSignatureCheckNames));

constexpr EnumName<SignatureProblemKind> kSignatureProblemNames[] = {
    {SignatureProblemKind::kBlobTooLarge, u"blob_too_large"},
    {SignatureProblemKind::kNotPkcs7, u"not_pkcs7"},
    {SignatureProblemKind::kNotSignedData, u"not_signed_data"},
    {SignatureProblemKind::kContentUnreadable, u"content_unreadable"},
    {SignatureProblemKind::kDigestTooLong, u"digest_too_long"},
    {SignatureProblemKind::kNestingTooDeep, u"nesting_too_deep"},
    {SignatureProblemKind::kSignaturesPastLimit, u"signatures_past_limit"},
    {SignatureProblemKind::kSignersTruncated, u"signers_past_limit"},
    {SignatureProblemKind::kCertificatesTruncated, u"certificates_past_limit"},
    {SignatureProblemKind::kTextTooLong, u"text_too_long"},
    {SignatureProblemKind::kTimeUnreadable, u"time_unreadable"},
};
static_assert(NamesEveryValueInOrder(kSignatureProblemNames));

// The part's own problems, beside the reader's.
constexpr std::u16string_view kEntriesPastLimit = u"entries_past_limit";
constexpr std::u16string_view kFactsPastLimit = u"facts_past_limit";

// The fixed members of a signature, a signer and a certificate, keys and numbers.
constexpr std::uint64_t kFixedBound = 1024;
// A text's JSON takes at most 6 bytes per unit (an escape).
constexpr std::uint64_t TextBound(std::uint64_t units) { return 16 + 6 * units; }

std::uint64_t TextBound(const std::optional<std::string>& text) {
  return TextBound(text ? text->size() : 0);
}
std::uint64_t TextBound(const std::optional<std::u16string>& text) {
  return TextBound(text ? text->size() : 0);
}

// The texts libcrypto gives are ASCII; a byte past it would be shown as the character of its
// value, never as raw bytes.
void WriteText(JsonWriter& json, std::u16string_view key, const std::optional<std::string>& text) {
  json.Key(key);
  if (!text) {
    json.Null();
    return;
  }
  std::u16string wide;
  wide.reserve(text->size());
  for (const char byte : *text) wide.push_back(static_cast<unsigned char>(byte));
  json.Text(wide);
}

void WriteText(JsonWriter& json, std::u16string_view key,
               const std::optional<std::u16string>& text) {
  json.Key(key);
  if (text) {
    json.Text(*text);
  } else {
    json.Null();
  }
}

void WriteHex(JsonWriter& json, std::u16string_view key, std::span<const std::uint8_t> bytes) {
  json.Key(key);
  json.Ascii(HexText(bytes));
}

void WriteAlgorithm(JsonWriter& json, std::u16string_view key, const AlgorithmFacts& algorithm) {
  json.Key(key);
  json.StartObject();
  WriteText(json, u"oid", std::optional<std::string>(algorithm.oid));
  json.Key(u"name");
  json.Text(NameOf(kDigestAlgorithmNames, algorithm.digest));
  json.EndObject();
}

void WriteSigner(JsonWriter& json, const SignerFacts& signer) {
  json.StartObject();
  WriteUints(json, {{u"index", signer.index}});
  WriteText(json, u"issuer", signer.issuer);
  WriteText(json, u"serial", signer.serial);
  WriteAlgorithm(json, u"digest_algorithm", signer.digest_algorithm);
  WriteText(json, u"signature_algorithm", std::optional<std::string>(signer.signature_algorithm));
  json.Key(u"time_stamp");
  if (signer.time_stamp) {
    json.StartObject();
    json.Key(u"kind");
    json.Text(NameOf(kTimeStampKindNames, signer.time_stamp->kind));
    WriteText(json, u"time", std::optional<std::string>(signer.time_stamp->time));
    json.EndObject();
  } else {
    json.Null();
  }
  WriteText(json, u"program_name", signer.program_name);
  WriteText(json, u"url", signer.url);
  json.Key(u"certificate");
  if (signer.certificate) {
    json.Uint(*signer.certificate);
  } else {
    json.Null();
  }
  json.Key(u"signature");
  json.Text(NameOf(kSignatureCheckNames, signer.check));
  json.Key(u"message_digest_matches");
  if (signer.message_digest_matches) {
    json.Bool(*signer.message_digest_matches);
  } else {
    json.Null();
  }
  json.EndObject();
}

void WriteCertificate(JsonWriter& json, const CertificateFacts& certificate) {
  json.StartObject();
  WriteUints(json, {{u"index", certificate.index}});
  WriteText(json, u"subject", certificate.subject);
  WriteText(json, u"issuer", certificate.issuer);
  WriteText(json, u"serial", certificate.serial);
  WriteText(json, u"not_before", certificate.not_before);
  WriteText(json, u"not_after", certificate.not_after);
  WriteHex(json, u"sha1", certificate.sha1);
  WriteHex(json, u"sha256", certificate.sha256);
  json.Key(u"ca");
  json.Bool(certificate.is_ca);
  json.EndObject();
}

std::uint64_t SignatureBound(const HeldSignature& signature) {
  std::uint64_t bound = kFixedBound + TextBound(signature.facts.content_type.size());
  for (const SignerFacts& signer : signature.signers) {
    bound += kFixedBound + TextBound(signer.issuer) + TextBound(signer.serial) +
             TextBound(signer.program_name) + TextBound(signer.url);
  }
  for (const CertificateFacts& certificate : signature.certificates) {
    bound += kFixedBound + TextBound(certificate.subject) + TextBound(certificate.issuer) +
             TextBound(certificate.serial);
  }
  return bound;
}

void WriteSignature(JsonWriter& json, const HeldSignature& signature,
                    const ImageSignatures& image) {
  const SignatureFacts& facts = signature.facts;
  json.StartObject();
  WriteUints(json, {{u"entry", signature.entry}, {u"index", facts.index}});
  json.Key(u"parent");
  if (facts.parent) {
    json.Uint(*facts.parent);
  } else {
    json.Null();
  }
  WriteUints(json, {{u"depth", facts.depth}});
  WriteText(json, u"content_type", std::optional<std::string>(facts.content_type));
  json.Key(u"indirect_data");
  json.Bool(facts.indirect_data);
  if (facts.digest_algorithm) {
    WriteAlgorithm(json, u"digest_algorithm", *facts.digest_algorithm);
    WriteHex(json, u"digest", facts.digest);
    // The comparison needs the pass's digest by the same algorithm; without one, no "matches".
    const std::span<const std::uint8_t> computed =
        image.ImageDigest(facts.digest_algorithm->digest);
    if (!computed.empty()) {
      WriteHex(json, u"image_digest", computed);
      json.Key(u"matches");
      json.Bool(
          std::equal(computed.begin(), computed.end(), facts.digest.begin(), facts.digest.end()));
    }
  }
  WriteUints(json, {{u"signer_count", facts.signer_count},
                    {u"certificate_count", facts.certificate_count}});
  json.Key(u"signers");
  json.StartArray();
  for (const SignerFacts& signer : signature.signers) WriteSigner(json, signer);
  json.EndArray();
  json.Key(u"certificates");
  json.StartArray();
  for (const CertificateFacts& certificate : signature.certificates) {
    WriteCertificate(json, certificate);
  }
  json.EndArray();
  json.EndObject();
}

}  // namespace

void WriteSignaturesMember(JsonWriter& json, const FactSource& source) {
  const ImageSignatures& image = source.signatures;
  FactPart part(json, u"signatures", source.budget, ListArea::kSignatures);
  if (!image.HasSignedData()) {
    part.Finish();
    return;
  }
  part.OpenEntries();
  for (const HeldSignature& signature : image.Signatures()) {
    if (!part.Add(SignatureBound(signature),
                  [&](JsonWriter& out) { WriteSignature(out, signature, image); })) {
      break;
    }
  }
  for (const HeldSignatureProblem& held : image.Problems()) {
    part.AddProblem({.kind = NameOf(kSignatureProblemNames, held.problem.kind),
                     .index = held.entry,
                     .signature = held.problem.signature});
  }
  if (image.EntriesTruncated()) part.AddProblem({.kind = kEntriesPastLimit});
  if (image.FactsTruncated()) part.AddProblem({.kind = kFactsPastLimit});
  part.Finish();
}

}  // namespace tarvil
