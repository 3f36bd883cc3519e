// DebugDirectoryRecord: a held walk handed on as the walk hands it, cut where its visitor stops.
#include "image/debug_directory_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "image/debug_directory.h"
#include "pe/pe_layout.h"
#include "tests/image/fact_lines.h"
#include "tests/support/debug_directory_builder.h"
#include "tests/support/fact_images.h"

namespace tarvil::test {
namespace {

constexpr std::uint32_t kRva = 0x1000;
constexpr std::uint32_t kRaw = 0x400;

// The entry index a line of an entry or its CodeView record names; none for the other lines.
std::optional<std::uint64_t> EntryOf(const std::string& line) {
  for (const char* tag : {"debug.entry ", "debug.codeview "}) {
    const std::string prefix = tag;
    if (line.rfind(prefix, 0) == 0) return std::stoull(line.substr(prefix.size()));
  }
  return std::nullopt;
}

// The model: the walk's lines handed to a visitor with no cap, less the entries from the one
// at which a visitor with `cap` stops onwards; its problems and the end are the walk's.
std::vector<std::string> Model(const std::vector<std::string>& whole, std::uint64_t cap) {
  std::vector<std::string> kept;
  for (const std::string& line : whole) {
    const std::optional<std::uint64_t> entry = EntryOf(line);
    if (!entry || *entry < std::max<std::uint64_t>(cap, 1)) kept.push_back(line);
  }
  return kept;
}

void ExpectReplayFollowsTheWalk(const Bytes& bytes, std::uint64_t cap) {
  const platform::ByteView file(bytes.data(), bytes.size());
  const platform::ImageFrame frame = platform::ReadImageFrame(file);
  DebugLines walked;
  ReadDebugDirectory(file, frame, walked);
  DebugDirectoryRecord record;
  ReadDebugDirectory(file, frame, record);
  DebugLines whole;
  record.Replay(whole);
  ASSERT_EQ(whole.lines, walked.lines);
  DebugLines capped(cap);
  record.Replay(capped);
  ASSERT_EQ(capped.lines, Model(walked.lines, cap)) << "cap " << cap;
  EXPECT_EQ(record.Reproducible(),
            !walked.lines.empty() && walked.lines.back().find(" repro") != std::string::npos);
}

// Random directories: entries of every kind, CodeView records cut short or pointing outside,
// sizes that are no multiple of 28, files cut anywhere, and caps anywhere.
TEST(DebugDirectoryRecordTest, ReplayIsTheWalkCutWhereTheVisitorStops) {
  std::mt19937 random(4012027);
  std::uniform_int_distribution<int> count(0, 12);
  std::uniform_int_distribution<int> kind(0, 5);
  for (int round = 0; round < 300; ++round) {
    PeImageBuilder image = PeImageBuilder::Pe32Plus();
    DebugDirectoryBuilder debug(kRva, kRaw);
    const int entries = count(random);
    for (int i = 0; i < entries; ++i) {
      DebugEntrySpec entry;
      switch (kind(random)) {
        case 0:
          entry.codeview = CodeViewSpec{true, {}, 0, 1, "app.pdb"};
          break;
        case 1:
          entry.codeview = CodeViewSpec{false, {}, 7, 2, "old.pdb", false};
          break;
        case 2:
          entry.type = 16;  // REPRO
          break;
        case 3:
          entry.type = 2;
          entry.size_of_data = 12;  // a CodeView record cut inside its fixed part
          break;
        case 4:
          entry.pointer_to_raw_data = 0x7FFFFFF0;
          entry.size_of_data = 4;
          break;
        default:
          entry.type = 13;
          entry.data = {1, 2, 3, 4};
          break;
      }
      debug.AddEntry(entry);
    }
    const std::uint32_t size =
        debug.DirectorySize() + (round % 7 == 0 ? 5 : 0) + (entries == 0 ? 28 : 0);
    debug.AddTo(image, size);
    Bytes bytes = image.Build();
    if (round % 3 == 0) {
      bytes.resize(std::uniform_int_distribution<std::size_t>(kRaw, bytes.size())(random));
    }
    SCOPED_TRACE(testing::Message() << "round " << round << ", " << entries << " entries, "
                                    << bytes.size() << " bytes");
    const std::uint64_t cap = std::uniform_int_distribution<std::uint64_t>(0, 14)(random);
    ExpectReplayFollowsTheWalk(bytes, cap);
  }
}

// The walk's own limits: entries up to kDebugEntryLimit, and one path of 8 KiB for every entry.
TEST(DebugDirectoryRecordTest, HoldsTheLongestWalks) {
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  SectionSpec section{".rdata", kRva, 0, kRaw, 0, 0x40000040, Bytes(28 * 2000, 0)};
  for (std::size_t i = 0; i < 2000; ++i) section.data[28 * i + 12] = 16;  // REPRO
  image.AddTable(6, section);
  for (const std::uint64_t cap : {1u, 3u, 1023u, 1024u, 1025u}) {
    ExpectReplayFollowsTheWalk(image.Build(), cap);
    ExpectReplayFollowsTheWalk(WorstDebugDirectory(64 * 1024), cap);
  }
}

}  // namespace
}  // namespace tarvil::test
