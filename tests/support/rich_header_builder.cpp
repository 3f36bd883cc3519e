// Rich headers: the plain checksum and the masked words.
#include "tests/support/rich_header_builder.h"

namespace tarvil::test {
namespace {

std::uint32_t RotateLeft(std::uint32_t value, std::uint32_t by) {
  by %= 32;
  return by == 0 ? value : (value << by) | (value >> (32 - by));
}

}  // namespace

std::uint32_t RichChecksum(const Bytes& image, std::uint32_t start_offset,
                           const std::vector<RichEntrySpec>& entries) {
  std::uint32_t sum = start_offset;
  for (std::uint32_t offset = 0; offset < start_offset; ++offset) {
    if (offset >= 60 && offset < 64) continue;
    const std::uint8_t byte = offset < image.size() ? image[offset] : 0;
    sum += RotateLeft(byte, offset);
  }
  for (const RichEntrySpec& entry : entries) {
    const std::uint32_t comp_id = std::uint32_t{entry.product_id} << 16 | entry.build;
    sum += RotateLeft(comp_id, entry.count);
  }
  return sum;
}

std::uint32_t WriteRichHeader(Bytes& image, const RichHeaderSpec& spec) {
  const std::uint32_t key = spec.key.value_or(RichChecksum(image, spec.start_offset, spec.entries));
  std::size_t at = spec.start_offset;
  Store32(image, at, spec.start_marker ? 0x536E6144u ^ key : 0);
  for (int word = 0; word < 3; ++word) Store32(image, at += 4, spec.padding ^ key);
  for (const RichEntrySpec& entry : spec.entries) {
    Store32(image, at += 4, (std::uint32_t{entry.product_id} << 16 | entry.build) ^ key);
    Store32(image, at += 4, entry.count ^ key);
  }
  if (spec.end_marker) {
    Store32(image, at += 4, 0x68636952u);  // "Rich"
    Store32(image, at += 4, key);
  }
  return key;
}

}  // namespace tarvil::test
