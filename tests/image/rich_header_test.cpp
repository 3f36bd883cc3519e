// ReadRichHeader: a real linker's header and checksum, built headers, and hostile stubs.
#include "image/rich_header.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "tests/image/fact_lines.h"
#include "tests/support/rich_header_builder.h"

namespace tarvil::test {
namespace {

std::vector<std::string> RichFacts(const Bytes& image, std::uint64_t cap = ~std::uint64_t{0}) {
  const platform::ByteView file = View(image);
  RichLines lines(cap);
  ReadRichHeader(file, platform::ReadPeHeaders(file), lines);
  return lines.lines;
}

// The first 0xE0 bytes of a 32-bit program linked by Microsoft's linker (setuptools' cli-32.exe):
// the DOS header, the usual DOS stub and a rich header of seven entries, whose key its
// checksum must give.
const Bytes kLinkedFront = {
    0x4d, 0x5a, 0x90, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0xff, 0xff, 0x00, 0x00,
    0xb8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xe0, 0x00, 0x00, 0x00,
    0x0e, 0x1f, 0xba, 0x0e, 0x00, 0xb4, 0x09, 0xcd, 0x21, 0xb8, 0x01, 0x4c, 0xcd, 0x21, 0x54, 0x68,
    0x69, 0x73, 0x20, 0x70, 0x72, 0x6f, 0x67, 0x72, 0x61, 0x6d, 0x20, 0x63, 0x61, 0x6e, 0x6e, 0x6f,
    0x74, 0x20, 0x62, 0x65, 0x20, 0x72, 0x75, 0x6e, 0x20, 0x69, 0x6e, 0x20, 0x44, 0x4f, 0x53, 0x20,
    0x6d, 0x6f, 0x64, 0x65, 0x2e, 0x0d, 0x0d, 0x0a, 0x24, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x59, 0x53, 0xfe, 0x6a, 0x1d, 0x32, 0x90, 0x39, 0x1d, 0x32, 0x90, 0x39, 0x1d, 0x32, 0x90, 0x39,
    0x3a, 0xf4, 0xeb, 0x39, 0x1e, 0x32, 0x90, 0x39, 0x1d, 0x32, 0x91, 0x39, 0x46, 0x32, 0x90, 0x39,
    0xa0, 0x7d, 0x06, 0x39, 0x19, 0x32, 0x90, 0x39, 0x03, 0x60, 0x14, 0x39, 0x39, 0x32, 0x90, 0x39,
    0x03, 0x60, 0x05, 0x39, 0x0f, 0x32, 0x90, 0x39, 0x03, 0x60, 0x13, 0x39, 0x6d, 0x32, 0x90, 0x39,
    0x03, 0x60, 0x01, 0x39, 0x1c, 0x32, 0x90, 0x39, 0x52, 0x69, 0x63, 0x68, 0x1d, 0x32, 0x90, 0x39,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

TEST(RichHeaderTest, DecodesALinkersHeaderAndItsChecksumMatches) {
  Bytes image = kLinkedFront;
  image.insert(image.end(), {'P', 'E', 0, 0});
  EXPECT_EQ(RichFacts(image), (std::vector<std::string>{
                                  "rich 80 c8 3990321d 7",
                                  "rich.entry 0 90 7b c627 3",
                                  "rich.entry 1 98 1 0 5b",
                                  "rich.entry 2 a0 96 4fbd 4",
                                  "rich.entry 3 a8 84 521e 24",
                                  "rich.entry 4 b0 95 521e 12",
                                  "rich.entry 5 b8 83 521e 70",
                                  "rich.entry 6 c0 91 521e 1",
                                  "rich.checksum 3990321d matches",
                              }));
  // Any other byte before "DanS" changes the checksum (the byte at 0x50 by one, rotated left by
  // 16 bits); e_lfanew is left out of it.
  Bytes changed = image;
  changed[0x50] ^= 1;
  EXPECT_EQ(Tagged(RichFacts(changed), {"rich.checksum"}),
            std::vector<std::string>{"rich.checksum 398f321d differs"});
  Bytes moved = image;
  moved[0x3D] = 0x10;  // e_lfanew 0x10e0: the header is still before it
  moved.resize(0x10e4, 0);
  EXPECT_EQ(Tagged(RichFacts(moved), {"rich.checksum"}),
            std::vector<std::string>{"rich.checksum 3990321d matches"});
}

TEST(RichHeaderTest, BuiltHeadersAnywhereInTheStub) {
  const std::vector<RichEntrySpec> entries = {
      {0x0104, 0x7809, 12}, {0x00FF, 0x7809, 1}, {0x0001, 0x0000, 200}};
  for (const std::uint32_t start : {0x40u, 0x80u, 0xC4u}) {
    SCOPED_TRACE(start);
    Bytes image = PeImageBuilder::Pe32().NtHeadersAt(0x200).Build();
    for (std::size_t i = 0x40; i < start; ++i) image[i] = static_cast<std::uint8_t>(i * 7);
    const std::uint32_t key = WriteRichHeader(image, {start, entries});
    EXPECT_EQ(RichFacts(image), (std::vector<std::string>{
                                    Line("rich", Hex(start), Hex(start + 16 + 24), Hex(key), "3"),
                                    Line("rich.entry 0", Hex(start + 16), "104 7809 c"),
                                    Line("rich.entry 1", Hex(start + 24), "ff 7809 1"),
                                    Line("rich.entry 2", Hex(start + 32), "1 0 c8"),
                                    Line("rich.checksum", Hex(key), "matches"),
                                }));
  }
}

TEST(RichHeaderTest, TheChecksumCountsEveryEntryPastTheVisitorsCap) {
  Bytes image = PeImageBuilder::Pe32().NtHeadersAt(0x400).Build();
  std::vector<RichEntrySpec> entries;
  for (std::uint16_t i = 0; i < 60; ++i)
    entries.push_back({i, static_cast<std::uint16_t>(i * 3), i});
  const std::uint32_t key = WriteRichHeader(image, {0x80, entries});
  const std::vector<std::string> lines = RichFacts(image, 2);
  EXPECT_EQ(Tagged(lines, {"rich.entry"}).size(), 2u);
  EXPECT_EQ(Tagged(lines, {"rich.checksum"}),
            std::vector<std::string>{Line("rich.checksum", Hex(key), "matches")});
  // A key that is not the checksum is reported as it is.
  WriteRichHeader(image, {0x80, entries, key + 1});
  EXPECT_EQ(Tagged(RichFacts(image), {"rich", "rich.checksum"}),
            (std::vector<std::string>{Line("rich 80", Hex(0x80 + 16 + 8 * 60), Hex(key + 1), "60"),
                                      Line("rich.checksum", Hex(key), "differs")}));
}

// The clear words of each header, and the cap that ends the entries.
class ClearWords final : public RichHeaderVisitor {
 public:
  std::vector<std::uint32_t> words;
  void OnRichHeader(const RichHeaderFacts& /*facts*/) override {}
  void OnRichClearWord(platform::DWORD word) override { words.push_back(word); }
  bool OnRichEntry(const RichEntry& /*entry*/) override { return false; }
  void OnRichChecksum(const tarvil::RichChecksum& /*checksum*/) override {}
  void OnProblem(const RichProblem& /*problem*/) override {}
};

// The clear data is every word from "DanS" up to "Rich" unmasked, the padding as it is, a lone
// word before "Rich" included, whatever the visitor's cap on entries (here none at all).
TEST(RichHeaderTest, HandsEveryWordFromDansToRichUnmasked) {
  Bytes linked = kLinkedFront;
  linked.insert(linked.end(), {'P', 'E', 0, 0});
  Bytes padded = PeImageBuilder::Pe32().NtHeadersAt(0x200).Build();
  WriteRichHeader(padded, {0x80, {{1, 2, 3}}, 0x1234, true, true, 9});
  Bytes lone = PeImageBuilder::Pe32().NtHeadersAt(0x200).Build();
  const std::uint32_t key = WriteRichHeader(lone, {0x80, {{1, 2, 3}, {4, 5, 6}}, 0x55});
  Store32(lone, 0xA0, 0x1234 ^ key);
  Store32(lone, 0xA4, 0x68636952u);
  Store32(lone, 0xA8, key);
  struct Case {
    const char* what;
    const Bytes& image;
    std::vector<std::uint32_t> expected;
  };
  const Case cases[] = {
      {"a linker's header",
       linked,
       {0x536E6144, 0, 0, 0, 0x007BC627, 3, 0x00010000, 0x5B, 0x00964FBD, 4, 0x0084521E, 0x24,
        0x0095521E, 0x12, 0x0083521E, 0x70, 0x0091521E, 1}},
      {"padding that is not zero", padded, {0x536E6144, 9, 9, 9, 0x00010002, 3}},
      {"a lone word before Rich",
       lone,
       {0x536E6144, 0, 0, 0, 0x00010002, 3, 0x00040005, 6, 0x1234}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const platform::ByteView file = View(test.image);
    ClearWords words;
    ReadRichHeader(file, platform::ReadPeHeaders(file), words);
    EXPECT_EQ(words.words, test.expected);
  }
}

TEST(RichHeaderTest, HostileStubs) {
  const std::vector<RichEntrySpec> two = {{1, 2, 3}, {4, 5, 6}};
  struct StubCase {
    const char* name;
    // Writes the header into an image whose PE headers lie at 0x200, and may move e_lfanew.
    std::function<void(Bytes&)> write;
    std::vector<std::string> expected;  // the lines other than the entries, checksums as "*"
  };
  const StubCase cases[] = {
      {"no end marker",
       [&](Bytes& image) {
         WriteRichHeader(image, {0x80, two, std::nullopt, true, false});
       },
       {}},
      {"no start marker",
       [&](Bytes& image) {
         WriteRichHeader(image, {0x80, two, std::nullopt, false, true});
       },
       {"rich.problem no-start a0"}},
      // The PE headers begin inside the rich header: entries counted on past e_lfanew would be
      // read from the headers, so no header is found.
      {"entries past the stub (e_lfanew before the end marker)",
       [&](Bytes& image) {
         WriteRichHeader(image, {0x80, two});
         Store32(image, 60, 0x98);
       },
       {}},
      {"the key behind e_lfanew",
       [&](Bytes& image) {
         WriteRichHeader(image, {0x80, two});
         Store32(image, 60, 0xA4);
       },
       {}},
      {"padding that is not zero",
       [&](Bytes& image) {
         WriteRichHeader(image, {0x80, two, 7, true, true, 9});
       },
       {"rich 80 a0 7 2", "rich.problem padding 84", "rich.checksum * differs"}},
      {"a stray word before the end marker",
       [&](Bytes& image) {
         const std::uint32_t key = WriteRichHeader(image, {0x80, two, 0x55});
         Store32(image, 0xA0, 0x1234 ^ key);  // a word where "Rich" was
         Store32(image, 0xA4, 0x68636952u);   // "Rich" one word later
         Store32(image, 0xA8, key);
       },
       {"rich 80 a4 55 2", "rich.problem misaligned a0", "rich.checksum * differs"}},
  };
  for (const StubCase& stub : cases) {
    SCOPED_TRACE(stub.name);
    Bytes image = PeImageBuilder::Pe32().NtHeadersAt(0x200).Build();
    stub.write(image);
    std::vector<std::string> lines =
        Tagged(RichFacts(image), {"rich", "rich.problem", "rich.checksum"});
    for (std::string& line : lines) {
      if (line.rfind("rich.checksum", 0) == 0) {
        line = "rich.checksum * " + line.substr(line.rfind(' ') + 1);
      }
    }
    EXPECT_EQ(lines, stub.expected);
  }
}

TEST(RichHeaderTest, AFarE_lfanewIsSearchedOnlyToTheEndOfTheFile) {
  // The header lies across the reader's 4096-byte blocks, and e_lfanew points far past the file.
  Bytes image = PeImageBuilder::Pe32().NtHeadersAt(0x2000).Build();
  std::vector<RichEntrySpec> entries(600, {7, 8, 9});
  const std::uint32_t key = WriteRichHeader(image, {0x80, entries});
  Store32(image, 60, 0x7FFFFFFF);
  const std::vector<std::string> lines = RichFacts(image);
  EXPECT_EQ(Tagged(lines, {"rich"}),
            std::vector<std::string>{Line("rich 80", Hex(0x80 + 16 + 8 * 600), Hex(key), "600")});
  EXPECT_EQ(Tagged(lines, {"rich.checksum"}),
            std::vector<std::string>{"rich.checksum " + Hex(key) + " matches"});
  // Without "Rich" the whole file is searched, and nothing is found.
  Bytes no_end = PeImageBuilder::Pe32().NtHeadersAt(0x2000).Build();
  WriteRichHeader(no_end, {0x80, entries, std::nullopt, true, false});
  Store32(no_end, 60, 0x7FFFFFFF);
  EXPECT_TRUE(RichFacts(no_end).empty());
}

// The reader against a plain model on random stubs: the first aligned "Rich" with its key before
// e_lfanew, the nearest masked "DanS" before it, and the checksum the plain way.
TEST(RichHeaderTest, AgreesWithAPlainModelOnRandomStubs) {
  std::mt19937 engine(21);
  const auto random = [&engine] { return static_cast<std::uint32_t>(engine()); };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const std::uint32_t nt_offset = 0x80 + 4 * (random() % 3000);
    Bytes image = PeImageBuilder::Pe32().NtHeadersAt(nt_offset).Build();
    for (std::size_t i = 0x40; i < nt_offset; ++i) {
      image[i] = static_cast<std::uint8_t>(random() % 4 == 0 ? random() : 0);
    }
    std::vector<RichEntrySpec> entries(random() % 40);
    for (RichEntrySpec& entry : entries) {
      entry = {static_cast<std::uint16_t>(random()), static_cast<std::uint16_t>(random()),
               static_cast<std::uint32_t>(random() % 70)};
    }
    const std::uint32_t start = 0x40 + 4 * (random() % ((nt_offset - 0x40) / 4));
    if (start + 16 + 8 * entries.size() + 8 <= nt_offset && random() % 5 != 0) {
      WriteRichHeader(image, {start, entries});
    }
    // The model.
    const auto word = [&](std::size_t at) {
      return std::uint32_t{image[at]} | std::uint32_t{image[at + 1]} << 8 |
             std::uint32_t{image[at + 2]} << 16 | std::uint32_t{image[at + 3]} << 24;
    };
    std::vector<std::string> expected;
    for (std::size_t rich = 0x50; rich + 8 <= nt_offset; rich += 4) {
      if (word(rich) != 0x68636952u) continue;
      const std::uint32_t key = word(rich + 4);
      std::optional<std::size_t> dans;
      for (std::size_t at = 0x40; at + 16 <= rich; at += 4) {
        if ((word(at) ^ key) == 0x536E6144u) dans = at;
      }
      if (!dans) {
        expected.push_back(Line("rich.problem no-start", Hex(rich)));
        break;
      }
      const std::size_t count = (rich - *dans - 16) / 8;
      expected.push_back(Line("rich", Hex(*dans), Hex(rich), Hex(key), std::to_string(count)));
      std::vector<RichEntrySpec> found;
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t comp_id = word(*dans + 16 + 8 * i) ^ key;
        found.push_back({static_cast<std::uint16_t>(comp_id >> 16),
                         static_cast<std::uint16_t>(comp_id), word(*dans + 20 + 8 * i) ^ key});
      }
      const std::uint32_t checksum = RichChecksum(image, static_cast<std::uint32_t>(*dans), found);
      expected.push_back(
          Line("rich.checksum", Hex(checksum), checksum == key ? "matches" : "differs"));
      break;
    }
    EXPECT_EQ(Tagged(RichFacts(image), {"rich", "rich.checksum", "rich.problem no-start"}),
              expected);
  }
}

}  // namespace
}  // namespace tarvil::test
