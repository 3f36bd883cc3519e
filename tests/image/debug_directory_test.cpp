// ReadDebugDirectory: entries, CodeView records, the REPRO fact, and hostile directories.
#include "image/debug_directory.h"

#include <gtest/gtest.h>

#include "tests/image/fact_lines.h"
#include "tests/support/debug_directory_builder.h"

namespace tarvil::test {
namespace {

constexpr std::uint32_t kRva = 0x1000;
constexpr std::uint32_t kRaw = 0x400;

const std::array<std::uint8_t, 16> kGuid = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE,
                                            0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

std::vector<std::string> DebugFacts(const Bytes& image, std::uint64_t cap = ~std::uint64_t{0}) {
  const platform::ByteView file = View(image);
  const platform::ImageFrame frame = platform::ReadImageFrame(file);
  DebugLines lines(cap);
  ReadDebugDirectory(file, frame, lines);
  return lines.lines;
}

TEST(DebugDirectoryTest, ReadsEveryEntryAndItsCodeViewRecordInBothLayouts) {
  for (const bool pe32_plus : {false, true}) {
    SCOPED_TRACE(pe32_plus ? "PE32+" : "PE32");
    PeImageBuilder image = pe32_plus ? PeImageBuilder::Pe32Plus() : PeImageBuilder::Pe32();
    DebugDirectoryBuilder debug(kRva, kRaw);
    DebugEntrySpec codeview;
    codeview.time_date_stamp = 0x5F000000;
    codeview.codeview = CodeViewSpec{true, kGuid, 0, 3, "C:\\build\\app.pdb"};
    DebugEntrySpec pogo;
    pogo.type = 13;
    pogo.major_version = 1;
    pogo.minor_version = 2;
    pogo.characteristics = 7;
    pogo.data = {'P', 'G', 'U', 0, 1, 2, 3, 4};
    DebugEntrySpec repro;
    repro.type = 16;
    repro.time_date_stamp = 0xA1B2C3D4;
    debug.AddEntry(codeview).AddEntry(pogo).AddEntry(repro).AddTo(image);
    const std::uint32_t record = debug.DataOffset(0);
    EXPECT_EQ(
        DebugFacts(image.Build()),
        (std::vector<std::string>{
            "debug 1000 54 400 3",
            Line("debug.entry 0 0 5f000000 0 0 2 29", Hex(kRva + record - kRaw), Hex(record)),
            Line("debug.codeview 0 RSDS", Hex(record), "12345678-9abc-def0-0123456789abcdef 3",
                 HexBytes("C:\\build\\app.pdb"), "terminator"),
            // Each entry's data begins on a 4-byte boundary.
            Line("debug.entry 1 7 0 1 2 d 8", Hex(kRva + record + 0x2c - kRaw), Hex(record + 0x2c)),
            Line("debug.entry 2 0 a1b2c3d4 0 0 10 0", Hex(kRva + record + 0x34 - kRaw),
                 Hex(record + 0x34)),
            "debug.end 3 repro",
        }));
  }
}

TEST(DebugDirectoryTest, ReadsAnNb10RecordAmongEntriesOfOtherTypes) {
  PeImageBuilder image = PeImageBuilder::Pe32();
  DebugDirectoryBuilder debug(kRva, kRaw);
  DebugEntrySpec nb10;
  nb10.codeview = CodeViewSpec{false, {}, 0x3A2B1C0D, 9, "old.pdb"};
  DebugEntrySpec unnamed;
  unnamed.type = 17;  // no published IMAGE_DEBUG_TYPE_ name
  DebugEntrySpec last;
  last.type = 20;
  debug.AddEntry(nb10).AddEntry(unnamed).AddEntry(last).AddTo(image);
  const std::vector<std::string> lines = DebugFacts(image.Build());
  EXPECT_EQ(Tagged(lines, {"debug.codeview", "debug.end"}),
            (std::vector<std::string>{
                Line("debug.codeview 0 NB10", Hex(debug.DataOffset(0)), "0 3a2b1c0d 9",
                     HexBytes("old.pdb"), "terminator"),
                "debug.end 3 -",
            }));
}

TEST(DebugDirectoryTest, CodeViewRecordsEndAtTheirSizeTheFileOrTheReadLimit) {
  struct PathCase {
    const char* name;
    std::string path;
    bool terminated;
    std::optional<std::uint32_t> size_of_data;  // none: the record's size
    bool cut_after_record;                      // the file ends right behind the record
    std::string expected_path;
    std::string expected_end;
    std::vector<std::string> problems;
  };
  const std::string long_path(5000, 'p');
  const PathCase cases[] = {
      {"terminated", "a.pdb", true, std::nullopt, false, "a.pdb", "terminator", {}},
      // SizeOfData ends the path: the bytes behind the record are not read as part of it.
      {"no terminator in the record",
       "a.pdb",
       false,
       std::nullopt,
       false,
       "a.pdb",
       "record-end",
       {}},
      {"record shorter than its path", "abcdef.pdb", true, 24 + 3, false, "abc", "record-end", {}},
      {"an entry claiming 4 GiB",
       "a.pdb",
       false,
       0xFFFFFFFF,
       true,
       "a.pdb",
       "file-end",
       {"data-outside 0"}},
      {"a path past the read limit",
       long_path,
       false,
       std::nullopt,
       false,
       long_path.substr(0, kPdbPathReadLimit),
       "read-limit",
       {}},
      {"no room for a path", "", false, std::nullopt, false, "", "record-end", {}},
  };
  for (const PathCase& path_case : cases) {
    SCOPED_TRACE(path_case.name);
    PeImageBuilder image = PeImageBuilder::Pe32Plus();
    DebugDirectoryBuilder debug(kRva, kRaw);
    DebugEntrySpec entry;
    entry.codeview = CodeViewSpec{true, kGuid, 0, 1, path_case.path, path_case.terminated};
    entry.size_of_data = path_case.size_of_data;
    debug.AddEntry(entry).AddTo(image);
    // Something that is not a path behind the record, where an unbounded read would run on.
    const std::uint64_t record_end = debug.DataOffset(0) + CodeViewRecord(*entry.codeview).size();
    image.Patch(record_end, {'X', 'Y', 'Z'});
    if (path_case.cut_after_record) image.TruncateAt(record_end);
    const std::vector<std::string> lines = DebugFacts(image.Build());
    std::vector<std::string> expected;
    for (const std::string& problem : path_case.problems) {
      expected.push_back(Line("debug.problem", problem, Hex(debug.DataOffset(0))));
    }
    expected.push_back(Line("debug.codeview 0 RSDS", Hex(debug.DataOffset(0)),
                            "12345678-9abc-def0-0123456789abcdef 1",
                            HexBytes(path_case.expected_path), path_case.expected_end));
    EXPECT_EQ(Tagged(lines, {"debug.codeview", "debug.problem"}), expected);
  }
}

TEST(DebugDirectoryTest, HostileDirectoriesAreReportedAndBounded) {
  struct HostileCase {
    const char* name;
    std::function<void(PeImageBuilder&, const DebugDirectoryBuilder&)> damage;
    std::vector<std::string> expected;  // the problem and end lines
  };
  const HostileCase cases[] = {
      {"a size that is no multiple of 28",
       [](PeImageBuilder& image, const DebugDirectoryBuilder&) {
         image.DataDirectory(6, kRva, 2 * 28 + 5);
       },
       {"debug.problem size-not-multiple 2 438", "debug.end 2 -"}},
      {"a directory in no section",
       [](PeImageBuilder& image, const DebugDirectoryBuilder&) {
         image.DataDirectory(6, 0x70000, 56);
       },
       {"debug.problem not-mapped 0 0", "debug.end 0 -"}},
      {"entries past the end of the file",
       [](PeImageBuilder& image, const DebugDirectoryBuilder&) { image.TruncateAt(kRaw + 40); },
       {"debug.problem data-outside 0 438", "debug.problem codeview-too-short 0 438",
        "debug.problem entry-outside 1 41c", "debug.end 1 -"}},
      {"a size claiming 4 GiB of entries",
       [](PeImageBuilder& image, const DebugDirectoryBuilder&) {
         image.DataDirectory(6, kRva, 0xFFFFFFFF);
       },
       // The bytes behind the two entries (the CodeView record, then zeros) are read as entries
       // up to the end of the file, where the walk stops.
       {"debug.problem size-not-multiple 153391689 1000003fc",
        "debug.problem data-outside 2 64702e61", "debug.problem entry-outside 18 5f8",
        "debug.end 18 -"}},
      {"an entry pointing outside the file",
       [](PeImageBuilder& image, const DebugDirectoryBuilder&) {
         image.Patch32(kRaw + 24, 0x7FFFFFF0);  // the first entry's PointerToRawData
       },
       {"debug.problem data-outside 0 7ffffff0", "debug.problem codeview-too-short 0 7ffffff0",
        "debug.end 2 -"}},
      {"a CodeView record shorter than its fixed part",
       [](PeImageBuilder& image, const DebugDirectoryBuilder&) {
         image.Patch32(kRaw + 16, 20);  // the first entry's SizeOfData
       },
       {"debug.problem codeview-too-short 0 438", "debug.end 2 -"}},
  };
  for (const HostileCase& hostile : cases) {
    SCOPED_TRACE(hostile.name);
    PeImageBuilder image = PeImageBuilder::Pe32Plus();
    DebugDirectoryBuilder debug(kRva, kRaw);
    DebugEntrySpec entry;
    entry.codeview = CodeViewSpec{true, kGuid, 0, 1, "a.pdb"};
    debug.AddEntry(entry).AddEntry(DebugEntrySpec{}).AddTo(image);
    hostile.damage(image, debug);
    EXPECT_EQ(Tagged(DebugFacts(image.Build()), {"debug.problem", "debug.end"}), hostile.expected);
  }
}

TEST(DebugDirectoryTest, TheWalkStopsAtTheLimitAndAtTheVisitorsCap) {
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  SectionSpec section{".rdata", kRva, 0, kRaw, 0, 0x40000040, Bytes(28 * 2000, 0)};
  for (std::size_t i = 0; i < 2000; ++i) section.data[28 * i + 12] = 16;  // REPRO
  image.AddTable(6, section);
  const Bytes bytes = image.Build();
  EXPECT_EQ(Tagged(DebugFacts(bytes), {"debug.problem", "debug.end"}),
            (std::vector<std::string>{
                Line("debug.problem entry-limit 1024", Hex(kRaw + 28 * kDebugEntryLimit)),
                "debug.end 1024 repro"}));
  const std::vector<std::string> capped = DebugFacts(bytes, 3);
  EXPECT_EQ(Tagged(capped, {"debug.entry"}).size(), 3u);
  EXPECT_EQ(Tagged(capped, {"debug.problem", "debug.end"}),
            (std::vector<std::string>{"debug.end 3 repro"}));
}

TEST(DebugDirectoryTest, AnUndeclaredOrEmptyDirectoryIsNotVisited) {
  for (const bool undeclared : {true, false}) {
    PeImageBuilder image = PeImageBuilder::Pe32();
    DebugDirectoryBuilder debug(kRva, kRaw);
    debug.AddEntry(DebugEntrySpec{}).AddTo(image);
    if (undeclared) {
      image.Optional(OptionalField::kNumberOfRvaAndSizes, 6);
    } else {
      image.DataDirectory(6, 0, 28);
    }
    EXPECT_TRUE(DebugFacts(image.Build()).empty());
  }
}

TEST(DebugDirectoryTest, TheCallersLayoutPlacesTheDirectory) {
  // An unknown Magic: the layout is the caller's, so the PE32+ entry is read only as PE32+.
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  DebugDirectoryBuilder debug(kRva, kRaw);
  debug.AddEntry(DebugEntrySpec{}).AddTo(image);
  image.Magic(0x107);
  const Bytes bytes = image.Build();
  const platform::ByteView file = View(bytes);
  DebugLines as_pe32_plus;
  ReadDebugDirectory(file,
                     platform::ReadImageFrame(file, {platform::OptionalHeaderLayout::kPe32Plus}),
                     as_pe32_plus);
  EXPECT_EQ(Tagged(as_pe32_plus.lines, {"debug.end"}), std::vector<std::string>{"debug.end 1 -"});
  DebugLines as_pe32;
  ReadDebugDirectory(file, platform::ReadImageFrame(file, {platform::OptionalHeaderLayout::kPe32}),
                     as_pe32);
  EXPECT_TRUE(Tagged(as_pe32.lines, {"debug.entry"}).empty());
}

}  // namespace
}  // namespace tarvil::test
