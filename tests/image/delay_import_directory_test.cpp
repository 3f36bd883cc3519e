// The delay-load reader on builder images: both forms, both word sizes, and the hostile tables
// (no terminator, endless and shared name tables, names outside the file).
#include "image/delay_import_directory.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/delay_import_builder.h"
#include "tests/support/directory_facts_recorder.h"
#include "tests/support/pe_image_builder.h"

namespace tarvil::test {
namespace {

constexpr std::uint32_t kDelayRva = 0x5000;
constexpr std::uint64_t kDelayRaw = 0x400;  // the first section's data

std::uint64_t OffsetOf(std::uint32_t rva) { return rva - kDelayRva + kDelayRaw; }

struct Form {
  const char* name;
  bool pe32_plus;
  bool rva_based;
  std::uint64_t image_base;
};

class DelayImportFormTest : public testing::TestWithParam<Form> {};

// Two DLLs, by name and by ordinal: every form gives the same RVAs, hints and names.
TEST_P(DelayImportFormTest, DescriptorsAndFunctionsAreReadInEveryForm) {
  const Form form = GetParam();
  DelayImportBuilder table(kDelayRva, form.pe32_plus, form.rva_based, form.image_base);
  table.AddDll({.name = "USER32.dll",
                .functions = {ImportThunk::ByName("MessageBoxA", 5), ImportThunk::ByOrdinal(12)},
                .time_date_stamp = 0x5EED});
  table.AddDll({.name = "ws2_32.dll", .functions = {ImportThunk::ByName("socket", 3)}});
  PeImageBuilder image = form.pe32_plus ? PeImageBuilder::Pe32Plus() : PeImageBuilder::Pe32();
  image.Optional(OptionalField::kImageBase, form.image_base);
  table.AddTo(image);
  const RecordedDelayImports got = RecordDelayImports(image.Build());

  const std::uint64_t ordinal_flag = form.pe32_plus ? 0x8000000000000000ull : 0x80000000ull;
  const std::vector<RecordedDelayDll> expected = {
      {0,
       OffsetOf(table.DescriptorRva(0)),
       form.rva_based ? 1u : 0u,
       0x5EED,
       form.rva_based,
       table.NameRva(0),
       table.ModuleHandleRva(0),
       table.AddressTableRva(0),
       table.NameTableRva(0),
       std::nullopt,
       std::nullopt,
       "USER32.dll",
       OffsetOf(table.NameTableRva(0)),
       {{0, table.NameEntry(0, 0), false, 0, table.HintNameRva(0, 0), 5, "MessageBoxA",
         table.AddressEntry(0)},
        {1, ordinal_flag | 12, true, 12, std::nullopt, std::nullopt, std::nullopt,
         table.AddressEntry(1)}},
       2},
      {1,
       OffsetOf(table.DescriptorRva(1)),
       form.rva_based ? 1u : 0u,
       0,
       form.rva_based,
       table.NameRva(1),
       table.ModuleHandleRva(1),
       table.AddressTableRva(1),
       table.NameTableRva(1),
       std::nullopt,
       std::nullopt,
       "ws2_32.dll",
       OffsetOf(table.NameTableRva(1)),
       {{0, table.NameEntry(1, 0), false, 0, table.HintNameRva(1, 0), 3, "socket",
         table.AddressEntry(0)}},
       1},
  };
  EXPECT_EQ(got.dlls, expected);
  EXPECT_TRUE(got.problems.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Forms, DelayImportFormTest,
    testing::Values(Form{"Pe32Rva", false, true, 0x400000},
                    Form{"Pe32PlusRva", true, true, 0x140000000ull},
                    Form{"Pe32VirtualAddresses", false, false, 0x400000},
                    // The old form in PE32+ reaches only images based below 4 GiB.
                    Form{"Pe32PlusVirtualAddresses", true, false, 0x10000000}),
    [](const testing::TestParamInfo<Form>& form) { return std::string(form.param.name); });

// The old form's addresses below ImageBase (here a PE32+ image's usual base, which no 32-bit
// field reaches) name no RVA: the descriptor comes, without a DLL name or functions.
TEST(DelayImportDirectoryTest, OldFormAddressesBelowTheBaseNameNothing) {
  DelayImportBuilder table(kDelayRva, true, false, 0x10000000);
  table.AddDll({.name = "a.dll", .functions = {ImportThunk::ByName("f")}});
  PeImageBuilder image = PeImageBuilder::Pe32Plus();  // ImageBase 0x140000000
  table.AddTo(image);
  const RecordedDelayImports got = RecordDelayImports(image.Build());
  ASSERT_EQ(got.dlls.size(), 1u);
  EXPECT_FALSE(got.dlls[0].rva_based);
  EXPECT_EQ(got.dlls[0].dll_name_rva, std::nullopt);
  EXPECT_EQ(got.dlls[0].dll_name, std::nullopt);
  EXPECT_EQ(got.dlls[0].name_table_offset, std::nullopt);
  EXPECT_TRUE(got.dlls[0].functions.empty());
  EXPECT_EQ(got.dlls[0].ended_after, 0u);
}

// Names whose RVA no section holds, or whose hint/name entry is cut by the end of the file.
TEST(DelayImportDirectoryTest, NamesOutsideTheFileComeWithoutBytes) {
  DelayImportBuilder table(kDelayRva, false);
  table.AddDll({.name = "a.dll",
                .functions = {ImportThunk::Raw(0x90000), ImportThunk::ByName("Last", 7)},
                .name_rva = 0x90000});
  PeImageBuilder image = PeImageBuilder::Pe32();
  table.AddTo(image);
  Bytes bytes = image.Build();
  // The file ends one byte into the hint of the last function.
  bytes.resize(static_cast<std::size_t>(OffsetOf(table.HintNameRva(0, 1)) + 1));
  const RecordedDelayImports got = RecordDelayImports(bytes);
  ASSERT_EQ(got.dlls.size(), 1u);
  EXPECT_EQ(got.dlls[0].dll_name_rva, 0x90000u);
  EXPECT_EQ(got.dlls[0].dll_name, std::nullopt);
  const std::vector<RecordedDelayFunction> functions = {
      {0, 0x90000, false, 0, 0x90000, std::nullopt, std::nullopt, table.AddressEntry(0)},
      {1, table.NameEntry(0, 1), false, 0, table.HintNameRva(0, 1), std::nullopt, std::nullopt,
       table.AddressEntry(1)}};
  EXPECT_EQ(got.dlls[0].functions, functions);
  EXPECT_TRUE(got.problems.empty());
}

TEST(DelayImportDirectoryTest, DescriptorsWithoutTerminatorStopAtTheEndOfTheFile) {
  const Bytes image = RepeatedDelayDescriptors(3, 2, EndsTheFile::kDescriptors);
  const RecordedDelayImports got = RecordDelayImports(image);
  ASSERT_EQ(got.dlls.size(), 3u);
  EXPECT_EQ(got.dlls[2].dll_name, "x.dll");
  EXPECT_EQ(got.dlls[2].functions.size(), 2u);
  const std::vector<RecordedDelayProblem> problems = {
      {DelayImportProblemKind::kDescriptorsPastEnd, 3, image.size()}};
  EXPECT_EQ(got.problems, problems);
}

TEST(DelayImportDirectoryTest, ManyDescriptorsStopAtTheLimit) {
  const Bytes image = RepeatedDelayDescriptors(5000, 1, EndsTheFile::kDescriptors);
  const RecordedDelayImports got = RecordDelayImports(image);
  EXPECT_EQ(got.dlls.size(), kDelayImportDescriptorLimit);
  const std::uint64_t start = image.size() - 5000 * 32;
  const std::vector<RecordedDelayProblem> problems = {
      {DelayImportProblemKind::kDescriptorsPastLimit, kDelayImportDescriptorLimit,
       start + 32 * std::uint64_t{kDelayImportDescriptorLimit}}};
  EXPECT_EQ(got.problems, problems);
}

TEST(DelayImportDirectoryTest, ANameTableWithoutEndStopsAtTheEndOfTheFile) {
  const Bytes image = RepeatedDelayDescriptors(1, 100, EndsTheFile::kNameTable);
  const RecordedDelayImports got = RecordDelayImports(image);
  ASSERT_EQ(got.dlls.size(), 1u);
  EXPECT_EQ(got.dlls[0].dll_name, "x.dll");
  ASSERT_EQ(got.dlls[0].functions.size(), 100u);
  EXPECT_TRUE(got.dlls[0].functions[99].by_ordinal);
  EXPECT_EQ(got.dlls[0].functions[99].ordinal, 99);
  EXPECT_EQ(got.dlls[0].ended_after, 100u);
  const std::vector<RecordedDelayProblem> problems = {
      {DelayImportProblemKind::kNameTablePastEnd, 0, image.size()}};
  EXPECT_EQ(got.problems, problems);
}

// Descriptors that share one long table read it, each, only until the limit over all of them is
// reached; that ends the walk.
TEST(DelayImportDirectoryTest, SharedNameTablesStopAtTheLimitOverAllDescriptors) {
  constexpr std::uint32_t kEntries = 1000;
  const Bytes image = RepeatedDelayDescriptors(400, kEntries, EndsTheFile::kNameTable);
  const RecordedDelayImports got = RecordDelayImports(image);
  const std::uint64_t full = kDelayImportFunctionLimit / kEntries;
  ASSERT_EQ(got.dlls.size(), full + 1);
  std::uint64_t total = 0;
  for (const RecordedDelayDll& dll : got.dlls) total += dll.functions.size();
  EXPECT_EQ(total, kDelayImportFunctionLimit);
  EXPECT_EQ(got.dlls.back().ended_after, kDelayImportFunctionLimit % kEntries);
  // Each full table ran into the end of the file; the last one stopped at the limit.
  ASSERT_EQ(got.problems.size(), full + 1);
  EXPECT_EQ(got.problems[0],
            (RecordedDelayProblem{DelayImportProblemKind::kNameTablePastEnd, 0, image.size()}));
  const std::uint64_t table = image.size() - 4 * std::uint64_t{kEntries};
  EXPECT_EQ(got.problems.back(),
            (RecordedDelayProblem{DelayImportProblemKind::kFunctionsPastLimit,
                                  static_cast<std::uint32_t>(full),
                                  table + 4 * (kDelayImportFunctionLimit % kEntries)}));
}

TEST(DelayImportDirectoryTest, ADirectoryInNoSectionIsOneProblem) {
  PeImageBuilder image = PeImageBuilder::Pe32();
  image.DataDirectory(13, 0x90000, 64);
  const RecordedDelayImports got = RecordDelayImports(image.Build());
  EXPECT_TRUE(got.dlls.empty());
  const std::vector<RecordedDelayProblem> problems = {
      {DelayImportProblemKind::kNotInSection, 0, std::nullopt}};
  EXPECT_EQ(got.problems, problems);
}

TEST(DelayImportDirectoryTest, TheVisitorEndsTheWalk) {
  DelayImportBuilder table(kDelayRva, true);
  table.AddDll({.name = "a.dll",
                .functions = {ImportThunk::ByOrdinal(1), ImportThunk::ByOrdinal(2),
                              ImportThunk::ByOrdinal(3)}});
  table.AddDll({.name = "b.dll", .functions = {ImportThunk::ByOrdinal(4)}});
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  table.AddTo(image);
  const RecordedDelayImports got = RecordDelayImports(image.Build(), 4096, 2);
  ASSERT_EQ(got.dlls.size(), 1u);
  EXPECT_EQ(got.dlls[0].functions.size(), 2u);
  EXPECT_EQ(got.dlls[0].ended_after, std::nullopt);
}

}  // namespace
}  // namespace tarvil::test
