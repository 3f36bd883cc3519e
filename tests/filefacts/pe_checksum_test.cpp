// PeChecksum against the loader's definition, word by word, on random files, fields and pieces.
#include "filefacts/pe_checksum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace tarvil {
namespace {

// The definition: 16-bit little-endian words, the field's bytes as zeros, a last odd byte as a
// word of its own, the carry folded back after every word, then the file's length.
std::uint32_t ModelChecksum(std::vector<std::uint8_t> bytes, std::optional<std::uint64_t> field) {
  if (field) {
    for (std::uint64_t i = *field; i < *field + 4 && i < bytes.size(); ++i) {
      bytes[static_cast<std::size_t>(i)] = 0;
    }
  }
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const std::uint32_t word =
        std::uint32_t{bytes[i]} | (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0u);
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return sum + static_cast<std::uint32_t>(bytes.size());
}

std::uint32_t StreamedChecksum(const std::vector<std::uint8_t>& bytes,
                               std::optional<std::uint64_t> field,
                               const std::vector<std::size_t>& splits) {
  PeChecksum checksum(field);
  std::size_t begin = 0;
  for (const std::size_t end : splits) {
    checksum.Add(std::span(bytes).subspan(begin, end - begin));
    begin = end;
  }
  checksum.Add(std::span(bytes).subspan(begin));
  return checksum.Value();
}

TEST(PeChecksumTest, EqualsTheWordSumOnRandomFilesFieldsAndPieces) {
  std::mt19937 random(4);
  for (int round = 0; round < 400; ++round) {
    std::vector<std::uint8_t> bytes(random() % 3000);
    // Runs of 0xFF make sums that fold often, zeros the sums near zero.
    const auto kind = static_cast<unsigned>(random() % 3);
    for (std::uint8_t& byte : bytes) {
      byte = kind == 0 ? static_cast<std::uint8_t>(random()) : kind == 1 ? 0xFF : 0;
    }
    std::optional<std::uint64_t> field;
    if (random() % 4 != 0) field = random() % (bytes.size() + 8);  // odd, at the end, past it
    std::vector<std::size_t> splits;
    for (std::size_t at = 0; at < bytes.size(); at += random() % 40) splits.push_back(at);
    EXPECT_EQ(StreamedChecksum(bytes, field, splits), ModelChecksum(bytes, field))
        << "round " << round << " size " << bytes.size();
  }
}

TEST(PeChecksumTest, SmallCases) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::optional<std::uint64_t> field;
    std::uint32_t checksum;
  };
  const Case cases[] = {
      {{}, std::nullopt, 0},
      {{0x01}, std::nullopt, 0x0001 + 1},
      {{0x01, 0x02, 0x03}, std::nullopt, 0x0201 + 0x0003 + 3},
      {{0xFF, 0xFF, 0x01, 0x00}, std::nullopt, 0x0001 + 4},  // 0xFFFF + 1 folds to 1
      {{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, 1, 0x0011 + 0x6600 + 6},
      {{0x11, 0x22, 0x33, 0x44}, 8, 0x2211 + 0x4433 + 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StreamedChecksum(c.bytes, c.field, {}), c.checksum) << c.bytes.size();
  }
}

}  // namespace
}  // namespace tarvil
