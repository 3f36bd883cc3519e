// The export directory reader on builder images: exports with their names and forwarders, and
// the hostile tables (names outside the file, counts of 2^32-1, ordinals past the table, overlaps).
#include "image/export_directory.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "image/export_name_index.h"
#include "tests/support/directory_facts_recorder.h"
#include "tests/support/export_table_builder.h"
#include "tests/support/pe_image_builder.h"

namespace tarvil::test {
namespace {

constexpr std::uint32_t kExportRva = 0x3000;
constexpr std::uint64_t kExportRaw = 0x400;  // the builder places the first section's data here

PeImageBuilder ImageFor(bool pe32_plus) {
  return pe32_plus ? PeImageBuilder::Pe32Plus() : PeImageBuilder::Pe32();
}

Bytes ImageWith(const ExportTableBuilder& table, bool pe32_plus = true) {
  PeImageBuilder image = ImageFor(pe32_plus);
  table.AddTo(image);
  return image.Build();
}

std::uint64_t OffsetOf(std::uint32_t rva) { return rva - kExportRva + kExportRaw; }

std::uint32_t Draw(std::mt19937& random, std::uint32_t bound) {
  return static_cast<std::uint32_t>(random() % bound);
}

class ExportLayoutTest : public testing::TestWithParam<bool> {};

// One entry without a name, a gap, an entry with two names far apart in the name table, a
// forwarder, and an entry exported by ordinal only; the same in both layouts.
TEST_P(ExportLayoutTest, ExportsComeInOrdinalOrderWithAllTheirNames) {
  ExportTableBuilder table(kExportRva);
  table.DllName("sample.dll")
      .Base(5)
      .TimeDateStamp(0x12345678)
      .Function(0, 0x1000)
      .Function(2, 0x1010)
      .Forwarder(3, "KERNEL32.Sleep")
      .Function(4, 0x1020)
      .Name("Alpha", 0)
      .Name("Beta", 2)
      .Name("Sleep", 3)
      .Name("Gamma", 2);
  const RecordedExports got = RecordExports(ImageWith(table, GetParam()));

  ASSERT_TRUE(got.directory_seen);
  EXPECT_EQ(got.directory.VirtualAddress, kExportRva);
  EXPECT_EQ(got.directory.Size, table.DirectorySize());
  EXPECT_EQ(got.offset, kExportRaw);
  EXPECT_EQ(got.record.Base, 5u);
  EXPECT_EQ(got.record.TimeDateStamp, 0x12345678u);
  EXPECT_EQ(got.record.NumberOfFunctions, 5u);
  EXPECT_EQ(got.record.NumberOfNames, 4u);
  EXPECT_EQ(got.dll_name, "sample.dll");
  const std::vector<RecordedExport> expected = {
      {0, 5, 0x1000, false, std::nullopt, {{0, table.NameRva(0), "Alpha"}}},
      {2,
       7,
       0x1010,
       false,
       std::nullopt,
       {{1, table.NameRva(1), "Beta"}, {3, table.NameRva(3), "Gamma"}}},
      {3, 8, table.ForwarderRva(3), true, "KERNEL32.Sleep", {{2, table.NameRva(2), "Sleep"}}},
      {4, 9, 0x1020, false, std::nullopt, {}},
  };
  EXPECT_EQ(got.exports, expected);
  EXPECT_TRUE(got.problems.empty());
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, ExportLayoutTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& layout) {
                           return layout.param ? "Pe32Plus" : "Pe32";
                         });

// Random tables whose names give random entries, in random order, some past the table: each
// export must come with exactly the names a search of the whole name table finds for it.
TEST(ExportDirectoryTest, NamesOfRandomTablesMatchASearchOfTheNameTable) {
  std::mt19937 random(7411);
  for (int round = 0; round < 200; ++round) {
    const std::uint32_t function_count = 1 + Draw(random, 60);
    const std::uint32_t name_count = Draw(random, 120);
    ExportTableBuilder table(kExportRva);
    std::vector<std::uint32_t> rvas(function_count);
    for (std::uint32_t index = 0; index < function_count; ++index) {
      rvas[index] = Draw(random, 2) == 0 ? 0 : 0x1000 + 16 * index;
      table.Function(index, rvas[index]);
    }
    std::vector<std::uint16_t> ordinals(name_count);
    for (std::uint32_t position = 0; position < name_count; ++position) {
      // Few distinct targets, so that entries collect several names; some lie past the table.
      ordinals[position] = static_cast<std::uint16_t>(Draw(random, function_count / 3 + 4));
      table.Name("name" + std::to_string(position), ordinals[position]);
    }
    const RecordedExports got = RecordExports(ImageWith(table));

    std::vector<RecordedExport> expected;
    for (std::uint32_t index = 0; index < function_count; ++index) {
      RecordedExport entry{index, 1 + std::uint64_t{index}, rvas[index], false, std::nullopt, {}};
      for (std::uint32_t position = 0; position < name_count; ++position) {
        if (ordinals[position] == index) {
          entry.names.push_back(
              {position, table.NameRva(position), "name" + std::to_string(position)});
        }
      }
      if (entry.rva != 0 || !entry.names.empty()) expected.push_back(entry);
    }
    ASSERT_EQ(got.exports, expected) << "round " << round;
    std::uint64_t past = 0;
    std::uint64_t first = 0;
    for (std::uint32_t position = name_count; position-- > 0;) {
      if (ordinals[position] >= function_count) {
        ++past;
        first = position;
      }
    }
    std::vector<RecordedExportProblem> expected_problems;
    if (past > 0) {
      expected_problems.push_back({ExportProblemKind::kPastAddressTable, ExportTable::kOrdinalTable,
                                   table.OrdinalTableRva(), OffsetOf(table.OrdinalTableRva()),
                                   name_count, past, first});
    }
    ASSERT_EQ(got.problems, expected_problems) << "round " << round;
  }
}

// The index alone at its largest: every name on the last entry a 16-bit ordinal reaches, and the
// names spread over the whole address table, against the same search.
TEST(ExportNameIndexTest, GroupsTheLargestTablesLikeASearch) {
  std::mt19937 random(99);
  for (const bool one_entry : {true, false}) {
    Bytes ordinal_table;
    std::vector<std::uint16_t> ordinals(kExportNameLimit);
    for (std::uint16_t& ordinal : ordinals) {
      ordinal = one_entry ? 0xFFFF : static_cast<std::uint16_t>(random());
      Put16(ordinal_table, ordinal);
    }
    const platform::ByteView file(ordinal_table.data(), ordinal_table.size());
    const ExportNameIndex index(file, 0, kExportNameLimit, kExportAddressLimit);
    std::vector<std::vector<std::uint32_t>> model(kExportAddressLimit);
    for (std::uint32_t position = 0; position < kExportNameLimit; ++position) {
      model[ordinals[position]].push_back(position);
    }
    for (std::uint32_t entry = 0; entry < kExportAddressLimit; ++entry) {
      const std::span<const std::uint32_t> names = index.NamesOf(entry);
      ASSERT_EQ(std::vector<std::uint32_t>(names.begin(), names.end()), model[entry]) << entry;
    }
    EXPECT_EQ(index.PastTableCount(), 0u);
  }
}

// A name whose pointer no section holds, and one whose section's raw data lies past the end of the
// file, are names without bytes: the export still comes, with its other names.
TEST(ExportDirectoryTest, NamesOutsideTheFileComeWithoutBytes) {
  ExportTableBuilder table(kExportRva);
  table.Function(0, 0x1000).NameAt(0x90000, 0).Name("Kept", 0).NameAt(0x8000, 0);
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  table.AddTo(image);
  SectionSpec far;
  far.name = ".far";
  far.virtual_address = 0x8000;
  far.raw_pointer = 0x100000;
  far.raw_size = 0x200;
  image.AddSection(far);
  image.TruncateAt(kExportRaw + 0x200);
  const RecordedExports got = RecordExports(image.Build());
  const std::vector<RecordedExport> expected = {
      {0,
       1,
       0x1000,
       false,
       std::nullopt,
       {{0, 0x90000, std::nullopt}, {1, table.NameRva(1), "Kept"}, {2, 0x8000, std::nullopt}}}};
  EXPECT_EQ(got.exports, expected);
  EXPECT_TRUE(got.problems.empty());
}

// Counts of 2^32-1 stop each table at the end of the file, and say so.
TEST(ExportDirectoryTest, CountsOfFourGigaEntriesStopAtTheEndOfTheFile) {
  ExportTableBuilder table(kExportRva);
  table.Function(0, 0x1000).Name("Only", 0);
  table.overrides.NumberOfFunctions = 0xFFFFFFFFu;
  table.overrides.NumberOfNames = 0xFFFFFFFFu;
  const Bytes image = ImageWith(table);
  ASSERT_EQ(image.size(), kExportRaw + 0x200);
  const RecordedExports got = RecordExports(image);

  const auto in_file = [&](std::uint32_t rva, std::uint64_t width) {
    return (image.size() - OffsetOf(rva)) / width;
  };
  ASSERT_GE(got.problems.size(), 3u);
  EXPECT_EQ(got.problems[0],
            (RecordedExportProblem{ExportProblemKind::kPastEndOfFile, ExportTable::kAddressTable,
                                   table.AddressTableRva(), OffsetOf(table.AddressTableRva()),
                                   0xFFFFFFFFu, in_file(table.AddressTableRva(), 4), 0}));
  EXPECT_EQ(got.problems[1], (RecordedExportProblem{
                                 ExportProblemKind::kPastEndOfFile, ExportTable::kNamePointerTable,
                                 table.NameTableRva(), OffsetOf(table.NameTableRva()), 0xFFFFFFFFu,
                                 in_file(table.NameTableRva(), 4), 0}));
  EXPECT_EQ(got.problems[2],
            (RecordedExportProblem{ExportProblemKind::kPastEndOfFile, ExportTable::kOrdinalTable,
                                   table.OrdinalTableRva(), OffsetOf(table.OrdinalTableRva()),
                                   0xFFFFFFFFu, in_file(table.OrdinalTableRva(), 2), 0}));
  ASSERT_FALSE(got.exports.empty());
  EXPECT_EQ(got.exports[0].rva, 0x1000u);
  EXPECT_EQ(got.exports[0].names.at(0).name, "Only");
  for (const RecordedExport& entry : got.exports) {
    EXPECT_LT(entry.index, in_file(table.AddressTableRva(), 4));
  }
}

// Names whose ordinal-table entry lies past the address table belong to no export; they are
// counted in one problem that names the first.
TEST(ExportDirectoryTest, OrdinalsPastTheAddressTableAreOneProblem) {
  ExportTableBuilder table(kExportRva);
  table.Function(0, 0x1000).Function(1, 0x1010);
  table.Name("A", 0).Name("B", 7).Name("C", 1).Name("D", 0xFFFF);
  const RecordedExports got = RecordExports(ImageWith(table));
  const std::vector<RecordedExport> expected = {
      {0, 1, 0x1000, false, std::nullopt, {{0, table.NameRva(0), "A"}}},
      {1, 2, 0x1010, false, std::nullopt, {{2, table.NameRva(2), "C"}}}};
  EXPECT_EQ(got.exports, expected);
  const std::vector<RecordedExportProblem> problems = {
      {ExportProblemKind::kPastAddressTable, ExportTable::kOrdinalTable, table.OrdinalTableRva(),
       OffsetOf(table.OrdinalTableRva()), 4, 2, 1}};
  EXPECT_EQ(got.problems, problems);
}

// All three tables laid over the record itself: each reads the record's bytes in its own way.
TEST(ExportDirectoryTest, TablesOverlappingTheRecordReadItsBytes) {
  ExportTableBuilder table(kExportRva);
  table.Base(1);
  table.TimeDateStamp(table.DllNameRva());  // a DWORD that is a valid name RVA
  table.overrides.NumberOfFunctions = 10;
  table.overrides.NumberOfNames = 2;
  table.overrides.AddressOfFunctions = kExportRva;
  table.overrides.AddressOfNames = kExportRva;
  table.overrides.AddressOfNameOrdinals = kExportRva;
  const RecordedExports got = RecordExports(ImageWith(table));
  // As DWORDs the record is: Characteristics 0, TimeDateStamp (the DLL name's RVA), the versions
  // 0, Name, Base 1, 10, 2, and three times 0x3000; as WORDs it starts 0, 0: both names export
  // entry 0, whose name pointers are the first two DWORDs. RVA 0 is the headers' "MZ".
  const std::uint32_t name = table.DllNameRva();
  const std::vector<RecordedExport> expected = {
      {0, 1, 0, false, std::nullopt, {{0, 0, "MZ"}, {1, name, "test.dll"}}},
      {1, 2, name, true, "test.dll", {}},
      {3, 4, name, true, "test.dll", {}},
      {4, 5, 1, false, std::nullopt, {}},
      {5, 6, 10, false, std::nullopt, {}},
      {6, 7, 2, false, std::nullopt, {}},
      {7, 8, kExportRva, true, "", {}},
      {8, 9, kExportRva, true, "", {}},
      {9, 10, kExportRva, true, "", {}},
  };
  EXPECT_EQ(got.exports, expected);
  EXPECT_TRUE(got.problems.empty());
}

// A directory the reader cannot reach is one problem; a directory the header does not declare
// is nothing at all.
TEST(ExportDirectoryTest, UnreachableDirectoriesAreOneProblemOrNothing) {
  ExportTableBuilder table(kExportRva);
  table.Function(0, 0x1000).Name("A", 0);
  struct Case {
    const char* what;
    std::uint32_t directory_rva;
    std::uint32_t number_of_rva_and_sizes;
    std::uint64_t cut_at;  // 0: not cut
    bool seen;
    std::vector<RecordedExportProblem> problems;
  };
  const Case cases[] = {
      {"in no section",
       0x90000,
       16,
       0,
       false,
       {{ExportProblemKind::kNotInSection, ExportTable::kDirectory, 0x90000, std::nullopt, 1}}},
      {"record cut by the end of the file",
       kExportRva,
       16,
       kExportRaw + 39,
       false,
       {{ExportProblemKind::kPastEndOfFile, ExportTable::kDirectory, kExportRva, kExportRaw, 1}}},
      {"no entry 0 declared", kExportRva, 0, 0, false, {}},
      {"zero RVA", 0, 16, 0, false, {}},
  };
  for (const Case& test : cases) {
    PeImageBuilder image = PeImageBuilder::Pe32Plus();
    table.AddTo(image);
    image.DataDirectory(0, test.directory_rva, table.DirectorySize());
    image.Optional(OptionalField::kNumberOfRvaAndSizes, test.number_of_rva_and_sizes);
    if (test.cut_at != 0) image.TruncateAt(test.cut_at);
    const RecordedExports got = RecordExports(image.Build());
    EXPECT_EQ(got.directory_seen, test.seen) << test.what;
    EXPECT_TRUE(got.exports.empty()) << test.what;
    EXPECT_EQ(got.problems, test.problems) << test.what;
  }
}

// Without the address table, every name lies past it.
TEST(ExportDirectoryTest, AnAddressTableInNoSectionLeavesEveryNameWithoutExport) {
  ExportTableBuilder table(kExportRva);
  table.Function(0, 0x1000).Function(1, 0x1010).Name("A", 0).Name("B", 1);
  table.overrides.AddressOfFunctions = 0x90000;
  const RecordedExports got = RecordExports(ImageWith(table));
  EXPECT_TRUE(got.exports.empty());
  const std::vector<RecordedExportProblem> problems = {
      {ExportProblemKind::kNotInSection, ExportTable::kAddressTable, 0x90000, std::nullopt, 2},
      {ExportProblemKind::kPastAddressTable, ExportTable::kOrdinalTable, table.OrdinalTableRva(),
       OffsetOf(table.OrdinalTableRva()), 2, 2, 0}};
  EXPECT_EQ(got.problems, problems);
}

// The address table stops at the last entry an ordinal reaches, the name tables at their limit.
TEST(ExportDirectoryTest, LongTablesStopAtTheReadersLimits) {
  const TablesPastTheLimits image = ExportTablesPastTheLimits(kExportRva);
  const ExportTableBuilder& table = image.table;
  const RecordedExports got = RecordExports(image.bytes);
  ASSERT_EQ(got.exports.size(), 1u);
  EXPECT_EQ(got.exports[0].index, kExportAddressLimit - 1);
  EXPECT_EQ(got.exports[0].names.size(), kExportNameLimit);
  EXPECT_EQ(got.exports[0].names.back().name, "shared");
  const std::vector<RecordedExportProblem> problems = {
      {ExportProblemKind::kPastLimit, ExportTable::kAddressTable, table.AddressTableRva(),
       OffsetOf(table.AddressTableRva()), kExportAddressLimit + 11, kExportAddressLimit},
      {ExportProblemKind::kPastLimit, ExportTable::kNamePointerTable, table.NameTableRva(),
       OffsetOf(table.NameTableRva()), kExportNameLimit + 1, kExportNameLimit},
      {ExportProblemKind::kPastLimit, ExportTable::kOrdinalTable, table.OrdinalTableRva(),
       OffsetOf(table.OrdinalTableRva()), kExportNameLimit + 1, kExportNameLimit}};
  EXPECT_EQ(got.problems, problems);
}

// The visitor's answer ends the walk; its read limit ends every name, and a name without a
// terminator ends with the file.
TEST(ExportDirectoryTest, TheVisitorBoundsTheWalkAndTheNames) {
  ExportTableBuilder table(kExportRva);
  table.Function(0, 0x1000).Function(1, 0x1010).Function(2, 0x1020).Name("LongerName", 1);
  EXPECT_EQ(RecordExports(ImageWith(table), 4096, 2).exports.size(), 2u);
  const RecordedExports limited = RecordExports(ImageWith(table), 4);
  ASSERT_EQ(limited.exports.size(), 3u);
  EXPECT_EQ(limited.exports[1].names.at(0).name, "Long");
  EXPECT_EQ(limited.dll_name, "test");

  // The file ends in the middle of the last name.
  const std::uint32_t last = table.NameRva(0);
  Bytes image = ImageWith(table);
  image.resize(static_cast<std::size_t>(OffsetOf(last) + 6));
  const RecordedExports cut = RecordExports(image);
  ASSERT_EQ(cut.exports.size(), 3u);
  EXPECT_EQ(cut.exports[1].names.at(0).name, "Longer");
}

}  // namespace
}  // namespace tarvil::test
