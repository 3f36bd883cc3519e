// SsdeepHash and TlshHash: the hashes python3-ssdeep and python3-tlsh give for the same bytes, the
// reasons of a null hash, and the same hash whatever the pieces the bytes come in, also as the
// digest pass's consumers.
#include "filefacts/fuzzy_hashes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "filefacts/file_digests.h"
#include "filefacts/read_ahead.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace tarvil {
namespace {

// The C library's rand() of old (the LCG of the C standard's example), which a test in Python
// writes the same way: x = (x * 1103515245 + 12345) & 0x7fffffff; byte = x >> 16 & 0xff.
std::vector<std::uint8_t> LcgBytes(std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  std::uint32_t state = 1;
  for (std::uint8_t& byte : bytes) {
    state = (state * 1103515245u + 12345u) & 0x7fffffffu;
    byte = static_cast<std::uint8_t>(state >> 16);
  }
  return bytes;
}

std::vector<std::uint8_t> Counting(std::size_t length, unsigned step) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * step);
  return bytes;
}

// Runs the scan's pass over the file with the fuzzy hashes as its more consumers; `look_first`
// takes the front before it, as the scan does.
FileDigests PassWithFuzzyHashes(const std::string& path, FuzzyHashes& fuzzy, bool look_first) {
  platform::File file;
  EXPECT_EQ(platform::OpenExistingForReading(test::WidePath(path), file), platform::ERROR_SUCCESS);
  std::int64_t size = 0;
  EXPECT_EQ(platform::GetFileSizeEx(file, size), platform::ERROR_SUCCESS);
  ReadAhead reader(file, static_cast<std::uint64_t>(size), ReadAhead::kMostPieces);
  const std::span<const std::uint8_t> first =
      look_first ? reader.Acquire() : std::span<const std::uint8_t>();
  FileDigestsSetup setup;
  setup.more_consumers = fuzzy.Consumers();
  return DigestFile(reader, first, static_cast<std::uint64_t>(size), setup);
}

TEST(FuzzyHashesTest, GiveWhatPythonsBindingsGive) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string ssdeep;
    std::string tlsh;  // python3-tlsh's digits, or empty for none
    FuzzyNullReason tlsh_null;
  };
  // ssdeep.hash(bytes) and tlsh.hash(bytes) of Debian 12's python3-ssdeep and python3-tlsh.
  const Case cases[] = {
      {"empty", {}, "3::", "", FuzzyNullReason::kTooShort},
      {"255 bytes", Counting(255, 7),
       "6:Nos+HMVSbs2YXFn6U4snYM4M4sYo+HMWgppNIMx4QZIE3XN6HUIYhDCzLURerEYP:q", "",
       FuzzyNullReason::kTooShort},
      {"256 zeros", std::vector<std::uint8_t>(256), "3::", "", FuzzyNullReason::kTooUniform},
      {"256 pseudo-random bytes", LcgBytes(256),
       "6:GQRn/tIVIYQKbKeoRdXQ76nufcAN5WKXGe+K:P86KbKBvQ76nRA6He+K",
       "3AD09766632DD9030700AB7831BA38084A0C02B3E8AC763A26701691C6A03E789B902F",
       FuzzyNullReason::kNone},
      {"0 to 255 twice", Counting(512, 1),
       "12:Iq103+54vmkCNMvWRQzaLhMvmNKzuxBJB16LO5SfG9YmorO0+7ymBADOMeLsGYba:X+OmvmLeO22LSeKufL6uS+"
       "iv+7ym2/eX",
       "18F09524E6514D7D1F175ADC904E44DF554FCDE302C5002517F186D1C510294440ED1D",
       FuzzyNullReason::kNone},
      {"100000 pseudo-random bytes", LcgBytes(100000),
       "1536:x16X9sbZhe9DGY+82g9HZivoSe6UDcCcJo3ooun+nysxljM8qZo22tZu5m:"
       "x0wTelZF2gviRe7unWljMZZo/tZam",
       "87A312EA315D90A64A88E709D91C35B57843EA93D0773DFA5FE00F541638A8B38F8C97",
       FuzzyNullReason::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SsdeepHash ssdeep;
    ssdeep.Add(c.bytes);
    const FuzzyHash ssdeep_hash = ssdeep.Finish();
    EXPECT_EQ(ssdeep_hash.text, c.ssdeep);
    EXPECT_EQ(ssdeep_hash.null_reason, FuzzyNullReason::kNone);
    TlshHash tlsh;
    tlsh.Add(c.bytes);
    const FuzzyHash tlsh_hash = tlsh.Finish();
    EXPECT_EQ(tlsh_hash.text, c.tlsh.empty() ? "" : "T1" + c.tlsh);
    EXPECT_EQ(tlsh_hash.null_reason, c.tlsh_null);
  }
}

// Told a length the bytes then fall short of, libfuzzy gives no hash; the scan says why.
TEST(FuzzyHashesTest, SsdeepToldALongerLengthIsNull) {
  const std::vector<std::uint8_t> bytes = LcgBytes(1000);
  SsdeepHash short_read(1001);
  short_read.Add(bytes);
  const FuzzyHash hash = short_read.Finish();
  EXPECT_EQ(hash.text, "");
  EXPECT_EQ(hash.null_reason, FuzzyNullReason::kShortRead);
  SsdeepHash exact(1000);
  exact.Add(bytes);
  SsdeepHash untold;
  untold.Add(bytes);
  EXPECT_EQ(exact.Finish().text, untold.Finish().text);
}

// Both libraries keep state across their calls (a rolling window, TLSH's last four bytes): the
// bytes cut anywhere, in pieces of any length, empty ones among them, hash as the whole does.
TEST(FuzzyHashesTest, AreTheSameWhateverThePieces) {
  std::mt19937 random(5);
  for (int round = 0; round < 40; ++round) {
    const std::size_t length = random() % 3 == 0 ? random() % 600 : random() % 200000;
    std::vector<std::uint8_t> bytes(length);
    const auto values = static_cast<unsigned>(1 + random() % 256);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random() % values);
    SsdeepHash whole_ssdeep;
    whole_ssdeep.Add(bytes);
    TlshHash whole_tlsh;
    whole_tlsh.Add(bytes);
    // Told the length ahead, as the scan tells it, or not.
    SsdeepHash pieces_ssdeep(random() % 2 == 0 ? std::optional<std::uint64_t>(length)
                                               : std::nullopt);
    TlshHash pieces_tlsh;
    const std::span<const std::uint8_t> all(bytes);
    for (std::size_t at = 0; at < length;) {
      const std::size_t piece = std::min<std::size_t>(length - at, random() % 9000);
      pieces_ssdeep.Add(all.subspan(at, piece));
      pieces_tlsh.Add(all.subspan(at, piece));
      at += piece;
    }
    SCOPED_TRACE(testing::Message() << "length " << length << " values " << values);
    EXPECT_EQ(pieces_ssdeep.Finish().text, whole_ssdeep.Finish().text);
    const FuzzyHash whole = whole_tlsh.Finish();
    const FuzzyHash pieces = pieces_tlsh.Finish();
    EXPECT_EQ(pieces.text, whole.text);
    EXPECT_EQ(pieces.null_reason, whole.null_reason);
  }
}

// The fuzzy hashes as the scan asks for them, beside the pass's own threads, against the same
// hashes of the bytes given whole: every piece reaches each consumer once, in order, on files
// done on one thread and on files done on several.
TEST(FileDigestsTest, HandsEveryPieceToTheCallersConsumersInOrder) {
  constexpr std::size_t kFront = ReadAhead::kFrontSize;
  constexpr std::size_t kPiece = ReadAhead::kPieceSize;
  test::TempDir dir;
  std::mt19937 random(21);
  for (const std::size_t length : {std::size_t{0}, std::size_t{300}, kFront + kPiece,
                                   kFront + kPiece + 1, kFront + 13 * kPiece + 777}) {
    std::vector<std::uint8_t> bytes(length);
    const auto values = static_cast<unsigned>(2 + random() % 255);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random() % values);
    const std::string path = dir.Write("data", bytes);
    SsdeepHash whole_ssdeep;
    whole_ssdeep.Add(bytes);
    TlshHash whole_tlsh;
    whole_tlsh.Add(bytes);
    const FuzzyHash expected_ssdeep = whole_ssdeep.Finish();
    const FuzzyHash expected_tlsh = whole_tlsh.Finish();
    for (const bool look_first : {false, true}) {
      SCOPED_TRACE(testing::Message() << "length " << length << " look_first " << look_first);
      FuzzyHashes fuzzy(length);
      const FileDigests digests = PassWithFuzzyHashes(path, fuzzy, look_first);
      EXPECT_EQ(digests.bytes_read, length);
      EXPECT_EQ(fuzzy.Ssdeep().text, expected_ssdeep.text);
      const FuzzyHash tlsh = fuzzy.Tlsh();
      EXPECT_EQ(tlsh.text, expected_tlsh.text);
      EXPECT_EQ(tlsh.null_reason, expected_tlsh.null_reason);
    }
  }
}

}  // namespace
}  // namespace tarvil
