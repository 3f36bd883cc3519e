// WriteRangeDigestMembers: a range's digests as members of the object of its part.
#include "scan/range_digest_json.h"

#include <array>
#include <cmath>

#include "job/contract/hex_digits.h"

namespace tarvil {
namespace {

template <std::size_t N>
void WriteHex(JsonWriter& json, std::u16string_view key, const std::array<std::uint8_t, N>& bytes) {
  std::array<char, 2 * N> digits{};
  PutHexDigits(std::span<const std::uint8_t>(bytes), digits.data());
  json.Key(key);
  json.Ascii(std::string_view(digits.data(), digits.size()));
}

}  // namespace

void WriteEntropy(JsonWriter& json, double entropy) {
  json.Double(std::round(entropy * 1e6) / 1e6);
}

void WriteRangeHashes(JsonWriter& json, const RangeDigest& digest) {
  if (digest.md5) WriteHex(json, u"md5", *digest.md5);
  if (digest.sha256) WriteHex(json, u"sha256", *digest.sha256);
}

void WriteRangeDigestMembers(JsonWriter& json, const RangeDigest& digest) {
  WriteRangeHashes(json, digest);
  if (digest.entropy) {
    json.Key(u"entropy");
    WriteEntropy(json, *digest.entropy);
  }
  json.Key(u"magic");
  json.Text(NameOf(kContentMagicNames, digest.magic));
}

}  // namespace tarvil
