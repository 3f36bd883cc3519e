// Building SignedData blobs from DER elements.
#include "tests/support/signature_blob_builder.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace tarvil::test {
namespace {

void Append(Bytes& to, const Bytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

Bytes DerSet(std::initializer_list<Bytes> members) {
  Bytes contents;
  for (const Bytes& member : members) Append(contents, member);
  return Der(0x31, contents);
}

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

constexpr std::string_view kSignedDataOid = "1.2.840.113549.1.7.2";
constexpr std::string_view kIndirectDataOid = "1.3.6.1.4.1.311.2.1.4";
constexpr std::string_view kPeImageDataOid = "1.3.6.1.4.1.311.2.1.15";
constexpr std::string_view kNestedSignatureOid = "1.3.6.1.4.1.311.2.4.1";
constexpr std::string_view kRsaEncryptionOid = "1.2.840.113549.1.1.1";

Bytes Null() { return {0x05, 0x00}; }

Bytes Attribute(std::string_view oid, const Bytes& value) {
  return DerSequence({DerOid(oid), DerSet({value})});
}

// A name of one common name, or an empty one.
Bytes Name(const Bytes& common_name) {
  if (common_name.empty()) return DerSequence({});
  return DerSequence({DerSet({DerSequence({DerOid("2.5.4.3"), Der(0x0C, common_name)})})});
}

}  // namespace

Bytes Der(std::uint8_t tag, const Bytes& contents) {
  Bytes element{tag};
  const std::size_t length = contents.size();
  if (length < 0x80) {
    element.push_back(static_cast<std::uint8_t>(length));
  } else {
    Bytes digits;
    for (std::size_t rest = length; rest != 0; rest >>= 8) {
      digits.insert(digits.begin(), static_cast<std::uint8_t>(rest & 0xFF));
    }
    element.push_back(static_cast<std::uint8_t>(0x80 | digits.size()));
    Append(element, digits);
  }
  Append(element, contents);
  return element;
}

Bytes DerSequence(std::initializer_list<Bytes> members) {
  Bytes contents;
  for (const Bytes& member : members) Append(contents, member);
  return Der(0x30, contents);
}

Bytes DerOid(std::string_view dotted) {
  std::vector<std::uint64_t> arcs{0};
  for (const char c : dotted) {
    if (c == '.') {
      arcs.push_back(0);
    } else {
      arcs.back() = arcs.back() * 10 + static_cast<std::uint64_t>(c - '0');
    }
  }
  // The first two arcs share the first subidentifier.
  std::vector<std::uint64_t> subidentifiers{arcs[0] * 40 + (arcs.size() > 1 ? arcs[1] : 0)};
  subidentifiers.insert(subidentifiers.end(),
                        arcs.begin() + std::min<std::ptrdiff_t>(2, std::ssize(arcs)), arcs.end());
  Bytes contents;
  for (const std::uint64_t value : subidentifiers) {
    Bytes digits{static_cast<std::uint8_t>(value & 0x7F)};
    for (std::uint64_t rest = value >> 7; rest != 0; rest >>= 7) {
      digits.insert(digits.begin(), static_cast<std::uint8_t>(0x80 | (rest & 0x7F)));
    }
    Append(contents, digits);
  }
  return Der(0x06, contents);
}

Bytes DerInteger(std::uint64_t value) {
  Bytes digits;
  do {
    digits.insert(digits.begin(), static_cast<std::uint8_t>(value & 0xFF));
    value >>= 8;
  } while (value != 0);
  if ((digits.front() & 0x80) != 0) digits.insert(digits.begin(), 0);
  return Der(0x02, digits);
}

Bytes MinimalCertificate(std::uint64_t serial, const Bytes& name) {
  const Bytes algorithm = DerSequence({DerOid("1.2.840.113549.1.1.11")});
  const Bytes empty_name = Name(name);
  const Bytes validity =
      DerSequence({Der(0x17, Text("260104120000Z")), Der(0x17, Text("270104120000Z"))});
  const Bytes key = DerSequence({DerSequence({DerOid("1.2.3.4")}), Der(0x03, {0x00})});
  const Bytes tbs =
      DerSequence({DerInteger(serial), algorithm, empty_name, validity, empty_name, key});
  return DerSequence({tbs, algorithm, Der(0x03, {0x00})});
}

Bytes SignatureBlob(const SignatureBlobSpec& spec) {
  const Bytes digest_algorithm = DerSequence({DerOid(spec.digest_oid), Null()});
  const Bytes data = DerSequence({DerOid(kPeImageDataOid), DerSequence({Der(0x03, {0x00})})});
  const Bytes indirect_data =
      spec.without_digest_info
          ? DerSequence({data})
          : DerSequence({data, DerSequence({digest_algorithm, Der(0x04, spec.digest)})});
  const Bytes content = DerSequence({DerOid(kIndirectDataOid), Der(0xA0, indirect_data)});
  Bytes certificates;
  for (std::uint64_t serial = 1; serial <= spec.certificates; ++serial) {
    Append(certificates, MinimalCertificate(serial, spec.name));
  }
  Bytes signers;
  for (std::uint64_t index = 0; index < spec.signers; ++index) {
    Bytes attributes;
    if (index == 0 && !spec.nested.empty()) {
      Bytes values;
      for (const Bytes& nested : spec.nested) Append(values, nested);
      Append(attributes, DerSequence({DerOid(kNestedSignatureOid), Der(0x31, values)}));
    }
    if (index == 0 && spec.counter_signature_time) {
      Bytes signed_attributes;
      if (!spec.counter_signature_time->empty()) {
        signed_attributes = Der(
            0xA0, Attribute("1.2.840.113549.1.9.5", Der(0x17, Text(*spec.counter_signature_time))));
      }
      Bytes counter;
      Append(counter, DerInteger(1));
      Append(counter, DerSequence({DerSequence({}), DerInteger(7)}));
      Append(counter, digest_algorithm);
      Append(counter, signed_attributes);
      Append(counter, DerSequence({DerOid(kRsaEncryptionOid), Null()}));
      Append(counter, Der(0x04, Bytes(16, 0x33)));
      Append(attributes, Attribute("1.2.840.113549.1.9.6", Der(0x30, counter)));
    }
    const Bytes unsigned_attributes = attributes.empty() ? Bytes() : Der(0xA1, attributes);
    Bytes members;
    Append(members, DerInteger(1));
    Append(members, DerSequence({Name(spec.name), DerInteger(index == 0 ? 1 : 1000 + index)}));
    Append(members, digest_algorithm);
    Append(members, DerSequence({DerOid(kRsaEncryptionOid), Null()}));
    Append(members, Der(0x04, Bytes(16, 0x5A)));
    Append(members, unsigned_attributes);
    Append(signers, Der(0x30, members));
  }
  const Bytes signed_data = DerSequence({DerInteger(1), DerSet({digest_algorithm}), content,
                                         Der(0xA0, certificates), Der(0x31, signers)});
  return DerSequence({DerOid(kSignedDataOid), Der(0xA0, signed_data)});
}

Bytes NestedSignatureChain(unsigned depth) {
  Bytes blob = SignatureBlob({});
  for (unsigned level = 0; level < depth; ++level) blob = SignatureBlob({.nested = {blob}});
  return blob;
}

Bytes NestedSequences(unsigned levels) {
  Bytes element = Null();
  for (unsigned level = 0; level < levels; ++level) element = Der(0x30, element);
  return element;
}

}  // namespace tarvil::test
