// ImportDumper: the signature lines, the DLL list, its failures and its walks over broken tables.
#include "image/import_dumper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "job/contract/buffer_limits.h"
#include "tests/image/import_test_support.h"
#include "tests/support/import_table_builder.h"
#include "tests/support/pe_image_builder.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

constexpr std::uint32_t kImportRva = 0x2000;

PeImageBuilder ImageOfLayout(bool pe32_plus) {
  return pe32_plus ? PeImageBuilder::Pe32Plus() : PeImageBuilder::Pe32();
}

std::uint16_t MagicOf(bool pe32_plus) { return pe32_plus ? 0x20b : 0x10b; }

// An image whose import directory is `imports`, in a section at the builder's RVA.
PeImageBuilder ImageWithImports(bool pe32_plus, const ImportTableBuilder& imports) {
  PeImageBuilder image = ImageOfLayout(pe32_plus);
  imports.AddTo(image);
  return image;
}

std::string LayoutName(const testing::TestParamInfo<bool>& info) {
  return info.param ? "Pe32Plus" : "Pe32";
}

class ImportLayoutTest : public testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(BothLayouts, ImportLayoutTest, testing::Bool(), LayoutName);

TEST_P(ImportLayoutTest, ListsEveryDllWithItsFunctionsInTheImagesOwnLayout) {
  const bool pe32_plus = GetParam();
  ImportTableBuilder imports(kImportRva, pe32_plus);
  imports.AddDll(
      {.name = "KERNEL32.dll",
       .functions = {ImportThunk::ByName("ExitProcess", 0x167),
                     ImportThunk::ByName("GetStdHandle", 2), ImportThunk::ByOrdinal(5),
                     ImportThunk::ByName("WriteFile", 0x600), ImportThunk::ByOrdinal(9)}});
  imports.AddDll(
      {.name = "USER32.dll", .functions = {ImportThunk::ByOrdinal(1), ImportThunk::ByOrdinal(77)}});
  PeImageBuilder image = ImageWithImports(pe32_plus, imports);
  // Where a PE32+ reading of a PE32 header would find the import entry, point at the second
  // descriptor: reading the wrong layout then lists one DLL.
  if (!pe32_plus) image.DataDirectory(3, imports.DescriptorRva(1), 20);

  const ImportDump dump = ReadImports(image.Build());
  EXPECT_EQ(dump.errors, "");
  EXPECT_EQ(dump.text, HeaderLines(MagicOf(pe32_plus)) + kListTitle + DllLine(0, "KERNEL32.dll") +
                           FunctionLine("ExitProcess", imports.LookupEntry(0, 0)) +
                           FunctionLine("GetStdHandle", imports.LookupEntry(0, 1)) +
                           FunctionLine("WriteFile", imports.LookupEntry(0, 3)) + CountLine(5, 2) +
                           DllLine(1, "USER32.dll") + CountLine(2, 2) + DllCountLine(2));
}

TEST_P(ImportLayoutTest, ShowsTheBoundAddressTableEntryWhole) {
  const bool pe32_plus = GetParam();
  const auto make = [&](std::uint64_t raw_entry) {
    ImportTableBuilder imports(kImportRva, pe32_plus);
    imports.AddDll(
        {.name = "bound.dll",
         .functions = {ImportThunk::ByName("First"), ImportThunk::Raw(raw_entry),
                       ImportThunk::ByName("Third")},
         .bound_addresses = pe32_plus ? std::vector<std::uint64_t>{0x00007FF812345678ull,
                                                                   0x8000000000000010ull, 0x10ull}
                                      : std::vector<std::uint64_t>{0x77001234u, 0x80000010u, 0x10u},
         .time_date_stamp = 0xFFFFFFFF});
    return imports;
  };
  // The second entry names the first function by the low 32 bits of its entry; in a PE32+
  // table the upper half carries bits that are not the ordinal flag.
  const std::uint32_t first_hint_name = make(0).HintNameRva(0, 0);
  const std::uint64_t second_entry =
      pe32_plus ? (0x0000123400000000ull | first_hint_name) : first_hint_name;
  const ImportTableBuilder imports = make(second_entry);

  const ImportDump dump = ReadImports(ImageWithImports(pe32_plus, imports).Build());
  EXPECT_EQ(dump.errors, "");
  const std::string functions =
      pe32_plus ? FunctionLine("First", 0x00007FF812345678ull) +
                      FunctionLine("First", 0x8000000000000010ull) + FunctionLine("Third", 0x10)
                : FunctionLine("First", 0x77001234u) + FunctionLine("First", 0x80000010u) +
                      FunctionLine("Third", 0x10);
  EXPECT_EQ(dump.text, HeaderLines(MagicOf(pe32_plus)) + kListTitle + DllLine(0, "bound.dll") +
                           functions + CountLine(3, 0) + DllCountLine(1));
  if (pe32_plus) {
    EXPECT_NE(dump.text.find("(Address: 7FF812345678)"), std::string::npos);
  }
}

// Names, tables and descriptors that lie in no section, and the descriptor that ends the list.
TEST_P(ImportLayoutTest, ShowsWhatLiesInNoSectionAndStopsAtTheFirstDescriptorWithoutLookupTable) {
  const bool pe32_plus = GetParam();
  ImportTableBuilder imports(kImportRva, pe32_plus);
  imports.AddDll(
      {.name = "unnamed.dll", .functions = {ImportThunk::ByName("Alpha")}, .name_rva = 0x9000});
  imports.AddDll(
      {.name = "BETA.dll", .functions = {ImportThunk::ByName("Beta")}, .first_thunk = 0x9100});
  imports.AddDll({.name = "GAMMA.dll",
                  .functions = {ImportThunk::Raw(0x00900000), ImportThunk::ByName("Gamma")}});
  imports.AddDll(
      {.name = "stop.dll", .functions = {ImportThunk::ByName("Stop")}, .original_first_thunk = 0});
  imports.AddDll({.name = "never.dll", .functions = {ImportThunk::ByName("Never")}});

  const ImportDump dump = ReadImports(ImageWithImports(pe32_plus, imports).Build());
  EXPECT_EQ(dump.errors, "");
  EXPECT_EQ(dump.text, HeaderLines(MagicOf(pe32_plus)) + kListTitle + NullNameDllLine(0) +
                           FunctionLine("Alpha", imports.LookupEntry(0, 0)) + CountLine(1, 0) +
                           DllLine(1, "BETA.dll") + DllLine(2, "GAMMA.dll") +
                           NullNameFunctionLine(0x00900000) +
                           FunctionLine("Gamma", imports.LookupEntry(2, 1)) + CountLine(2, 0) +
                           DllCountLine(3));
}

TEST_P(ImportLayoutTest, FirstDescriptorWithoutLookupTableGivesAnEmptyList) {
  const bool pe32_plus = GetParam();
  ImportTableBuilder imports(kImportRva, pe32_plus);
  imports.AddDll({.name = "iat-only.dll",
                  .functions = {ImportThunk::ByName("Alpha")},
                  .original_first_thunk = 0});
  imports.AddDll({.name = "after.dll", .functions = {ImportThunk::ByName("Beta")}});

  const ImportDump dump = ReadImports(ImageWithImports(pe32_plus, imports).Build());
  EXPECT_EQ(dump.errors, "");
  EXPECT_EQ(dump.text, HeaderLines(MagicOf(pe32_plus)) + kListTitle + DllCountLine(0));
}

// Tables that end with the file: a lookup table without terminator, an address table that ends
// before its lookup table, and a half entry at the very end, which is not read; a table that
// starts half an entry before it holds one entry, ending with the file, and one that starts
// inside that last half entry holds none.
TEST_P(ImportLayoutTest, TablesThatRunToTheEndOfTheFileEndThere) {
  const bool pe32_plus = GetParam();
  const std::uint32_t width = pe32_plus ? 8 : 4;
  constexpr std::uint32_t kTailRva = 0x3000;
  constexpr std::uint32_t kTailRaw = 0x1000;
  const auto make = [&](std::uint32_t short_lookup) {
    ImportTableBuilder imports(kImportRva, pe32_plus);
    imports.AddDll({.name = "alpha.dll",
                    .functions = {ImportThunk::ByName("Alpha"), ImportThunk::ByName("Beta")}});
    imports.AddDll({.name = "tail.dll", .original_first_thunk = kTailRva, .first_thunk = kTailRva});
    imports.AddDll({.name = "short.dll",
                    .original_first_thunk = short_lookup,
                    .first_thunk = kTailRva + 2 * width});
    const std::uint32_t last = kTailRva + 2 * width + width / 2;
    imports.AddDll({.name = "last.dll", .original_first_thunk = last, .first_thunk = last});
    const std::uint32_t part = kTailRva + 3 * width + 1;
    imports.AddDll({.name = "part.dll", .original_first_thunk = part, .first_thunk = part});
    return imports;
  };
  const ImportTableBuilder imports = make(make(0).LookupTableRva(0));
  const std::uint64_t alpha = imports.LookupEntry(0, 0);
  const std::uint64_t beta = imports.LookupEntry(0, 1);
  const std::uint64_t ordinal_flag = pe32_plus ? 0x8000000000000000ull : 0x80000000ull;

  Bytes tail;
  for (const std::uint64_t entry : {alpha, ordinal_flag | 3, beta}) {
    pe32_plus ? Put64(tail, entry) : Put32(tail, static_cast<std::uint32_t>(entry));
  }
  tail.insert(tail.end(), width / 2, 0xFF);
  PeImageBuilder image = ImageWithImports(pe32_plus, imports);
  image
      .AddSection(
          {.name = ".tail", .virtual_address = kTailRva, .raw_pointer = kTailRaw, .data = tail})
      .TruncateAt(kTailRaw + tail.size());

  const ImportDump dump = ReadImports(image.Build());
  EXPECT_EQ(dump.errors, "");
  EXPECT_EQ(dump.text, HeaderLines(MagicOf(pe32_plus)) + kListTitle + DllLine(0, "alpha.dll") +
                           FunctionLine("Alpha", alpha) + FunctionLine("Beta", beta) +
                           CountLine(2, 0) + DllLine(1, "tail.dll") + FunctionLine("Alpha", alpha) +
                           FunctionLine("Beta", beta) + CountLine(3, 1) + DllLine(2, "short.dll") +
                           FunctionLine("Alpha", beta) + CountLine(1, 0) + DllLine(3, "last.dll") +
                           CountLine(1, 1) + DllLine(4, "part.dll") + CountLine(0, 0) +
                           DllCountLine(5));
}

// A descriptor without an address table (FirstThunk 0) lists no function and no count, even
// where RVA 0 lies in a section, and the list goes on behind it.
TEST_P(ImportLayoutTest, ADescriptorWithoutAnAddressTableListsNothingAndTheListGoesOn) {
  const bool pe32_plus = GetParam();
  ImportTableBuilder imports(kImportRva, pe32_plus);
  imports.AddDll(
      {.name = "iat-less.dll", .functions = {ImportThunk::ByName("Alpha")}, .first_thunk = 0});
  imports.AddDll({.name = "after.dll", .functions = {ImportThunk::ByName("Beta")}});
  PeImageBuilder image = ImageWithImports(pe32_plus, imports);
  image.AddSection(
      {.name = ".zero", .virtual_address = 0, .virtual_size = 0x1000, .data = Bytes(0x40, 0x11)});

  const ImportDump dump = ReadImports(image.Build());
  EXPECT_EQ(dump.errors, "");
  EXPECT_EQ(dump.text, HeaderLines(MagicOf(pe32_plus)) + kListTitle + DllLine(0, "iat-less.dll") +
                           DllLine(1, "after.dll") +
                           FunctionLine("Beta", imports.LookupEntry(1, 0)) + CountLine(1, 0) +
                           DllCountLine(2));
}

// Tables of ordinal imports that share their bytes: read from offsets a half entry apart they
// hold different entries, and a later table may start inside one already counted.
TEST_P(ImportLayoutTest, LookupTablesThatOverlapAreEachReadFromTheirOwnStart) {
  const bool pe32_plus = GetParam();
  constexpr std::uint32_t kTableRva = 0x3000;
  Bytes table;
  for (int i = 0; i < 6; ++i) Put32(table, 0x80000001u);
  for (int i = 0; i < 3; ++i) Put32(table, 0);
  ImportTableBuilder imports(kImportRva, pe32_plus);
  const std::vector<std::uint32_t> starts = {kTableRva + 4, kTableRva, kTableRva + 8,
                                             kTableRva + 20};
  for (const std::uint32_t start : starts) {
    imports.AddDll({.name = "shared.dll", .original_first_thunk = start, .first_thunk = start});
  }
  PeImageBuilder image = ImageWithImports(pe32_plus, imports);
  image.AddSection({.name = ".table", .virtual_address = kTableRva, .data = table});

  const ImportDump dump = ReadImports(image.Build());
  EXPECT_EQ(dump.errors, "");
  std::string expected = HeaderLines(MagicOf(pe32_plus)) + kListTitle;
  if (pe32_plus) {
    // From +4 the third entry is 0x0000000080000001: no ordinal flag, so a hint/name RVA.
    expected += DllLine(0, "shared.dll") + NullNameFunctionLine(0x80000001u) + CountLine(3, 2);
    expected += DllLine(1, "shared.dll") + CountLine(3, 3);
    expected += DllLine(2, "shared.dll") + CountLine(2, 2);
    expected += DllLine(3, "shared.dll") + NullNameFunctionLine(0x80000001u) + CountLine(1, 0);
  } else {
    expected += DllLine(0, "shared.dll") + CountLine(5, 5);
    expected += DllLine(1, "shared.dll") + CountLine(6, 6);
    expected += DllLine(2, "shared.dll") + CountLine(4, 4);
    expected += DllLine(3, "shared.dll") + CountLine(1, 1);
  }
  EXPECT_EQ(dump.text, expected + DllCountLine(4));
}

TEST(ImportDumperTest, OtherMagicIsReadInTheLayoutOfThisBuild) {
  const bool pe32_plus = sizeof(void*) == 8;
  ImportTableBuilder imports(kImportRva, pe32_plus);
  imports.AddDll({.name = "rom.dll", .functions = {ImportThunk::ByName("Alpha")}});
  const ImportDump dump = ReadImports(ImageWithImports(pe32_plus, imports).Magic(0x107).Build());
  EXPECT_EQ(dump.errors, "");
  EXPECT_EQ(dump.text, HeaderLines(0x107) + kListTitle + DllLine(0, "rom.dll") +
                           FunctionLine("Alpha", imports.LookupEntry(0, 0)) + CountLine(1, 0) +
                           DllCountLine(1));
}

// One row per way the list can end early: the messages and the text left behind.
struct FailureCase {
  const char* title;
  Bytes file;
  std::string errors;
  std::string text;
};

std::vector<FailureCase> FailureCases() {
  const std::string dos = "TAG_START_TITLEDOS Signature: 5A4DTAG_END_TITLE\n";
  const std::string null_import = "ERROR: importDescriptor is null Error\n";
  std::vector<FailureCase> cases;
  cases.push_back({"no bytes", {}, "ERROR: Dos Header Error: 0 => 23117\n", ""});
  cases.push_back({"swapped DOS signature", PeImageBuilder::Pe32Plus().Patch(0, {'Z', 'M'}).Build(),
                   "ERROR: Dos Header Error: 19802 => 23117\n", ""});
  cases.push_back({"one byte", {'M'}, "ERROR: Dos Header Error: 77 => 23117\n", ""});
  cases.push_back({"bad PE signature",
                   PeImageBuilder::Pe32Plus().Patch(0x80, {'P', 'X', 0, 0}).Build(),
                   "ERROR: Sig Error: 22608 => 17744\n", dos});
  cases.push_back(
      {"only the DOS signature", {'M', 'Z'}, "ERROR: Sig Error: 23117 => 17744\n", dos});
  cases.push_back({"e_lfanew past the end",
                   PeImageBuilder::Pe32Plus().Patch32(60, 0xFFFFFFF0u).Build(),
                   "ERROR: Sig Error: 0 => 17744\n", dos});
  cases.push_back(
      {"no import directory", PeImageBuilder::Pe32Plus().Build(), null_import, HeaderLines(0x20b)});
  cases.push_back({"PE32 without import directory", PeImageBuilder::Pe32().Build(), null_import,
                   HeaderLines(0x10b)});
  cases.push_back({"file ends inside the optional header",
                   PeImageBuilder::Pe32Plus().TruncateAt(0x80 + 24 + 2).Build(), null_import,
                   HeaderLines(0x20b)});

  // Only VirtualSize bounds a section: the directory lies inside the raw data but past it.
  ImportTableBuilder imports(kImportRva, true);
  imports.AddDll({.name = "a.dll", .functions = {ImportThunk::ByName("Alpha")}});
  SectionSpec small = imports.Section();
  small.virtual_size = 0x10;
  cases.push_back(
      {"directory past VirtualSize",
       PeImageBuilder::Pe32Plus().AddSection(small).DataDirectory(1, kImportRva + 0x10, 20).Build(),
       null_import, HeaderLines(0x20b)});

  // VirtualAddress + VirtualSize is summed in 32 bits: this section wraps and covers nothing.
  ImportTableBuilder high(0xFFFFF000u, true);
  high.AddDll({.name = "a.dll", .functions = {ImportThunk::ByName("Alpha")}});
  SectionSpec wrapping = high.Section();
  wrapping.virtual_size = 0x2000;
  cases.push_back(
      {"section range wrapping past 4 GiB",
       PeImageBuilder::Pe32Plus().AddSection(wrapping).DataDirectory(1, 0xFFFFF800u, 20).Build(),
       null_import, HeaderLines(0x20b)});
  return cases;
}

TEST(ImportDumperTest, EachFailureShowsItsMessagesAndLeavesItsText) {
  for (const FailureCase& failure : FailureCases()) {
    SCOPED_TRACE(failure.title);
    const ImportDump dump = ReadImports(failure.file);
    EXPECT_EQ(dump.errors, failure.errors);
    EXPECT_EQ(dump.text, failure.text);
  }
}

// What the dumper meets before there are bytes to read: each failure has its message, then the
// dump's own one.
TEST(ImportDumperTest, AFileThatCannotBeMappedShowsWhy) {
  const std::string open_failed = "ERROR: Open File failed.\nERROR: Get DLL Liste failed.\n";
  const TempDir dir;
  const struct {
    std::string path;
    std::string errors;
  } cases[] = {
      {dir.File("missing.exe"), open_failed},
      {dir.Path(), open_failed},
      {dir.Write("empty.exe", Bytes()),
       "ERROR: Mapping File failed.\nERROR: Get DLL Liste failed.\n"},
  };
  for (const auto& failure : cases) {
    SCOPED_TRACE(failure.path);
    const ImportDump dump = DumpImports(failure.path);
    EXPECT_EQ(dump.errors, failure.errors);
    EXPECT_EQ(dump.text, "");
  }
}

// Overlapping sections: the first one in table order converts an RVA, and where it ends the
// next one that covers the RVA takes over.
TEST(ImportDumperTest, FirstSectionInTableOrderConvertsAnRva) {
  constexpr std::uint32_t kWideRva = 0x1000;
  constexpr std::uint32_t kNameRva = 0x3100;
  ImportTableBuilder imports(kImportRva, true);
  imports.AddDll(
      {.name = "unused.dll", .functions = {ImportThunk::ByName("Alpha")}, .name_rva = kNameRva});
  SectionSpec narrow = imports.Section(".narrow");
  narrow.virtual_size = 0x1000;
  Bytes wide_data(0x3000, 0);
  const std::string name = "fromwide.dll";
  std::copy(name.begin(), name.end(), wide_data.begin() + (kNameRva - kWideRva));
  const Bytes image =
      PeImageBuilder::Pe32Plus()
          .AddSection(narrow)
          .AddSection({.name = ".wide", .virtual_address = kWideRva, .data = wide_data})
          .DataDirectory(1, imports.DirectoryRva(), imports.DirectorySize())
          .Build();
  const ImportDump dump = ReadImports(image);
  EXPECT_EQ(dump.errors, "");
  EXPECT_EQ(dump.text, HeaderLines(0x20b) + kListTitle + DllLine(0, "fromwide.dll") +
                           FunctionLine("Alpha", imports.LookupEntry(0, 0)) + CountLine(1, 0) +
                           DllCountLine(1));
}

TEST(ImportDumperTest, DescriptorCrossingTheEndOfTheFileEndsTheList) {
  constexpr std::uint32_t kTailRva = 0x3000;
  constexpr std::uint32_t kTailRaw = 0x1000;
  ImportTableBuilder imports(kImportRva, true);
  imports.AddDll({.name = "alpha.dll", .functions = {ImportThunk::ByName("Alpha")}});
  const Bytes built = imports.Build();
  // The first descriptor whole, then the first ten bytes of a copy of it.
  Bytes tail(built.begin(), built.begin() + 20);
  tail.insert(tail.end(), built.begin(), built.begin() + 10);
  const Bytes image =
      ImageWithImports(true, imports)
          .AddSection(
              {.name = ".tail", .virtual_address = kTailRva, .raw_pointer = kTailRaw, .data = tail})
          .DataDirectory(1, kTailRva, 40)
          .TruncateAt(kTailRaw + tail.size())
          .Build();
  const ImportDump dump = ReadImports(image);
  EXPECT_EQ(dump.errors, "");
  EXPECT_EQ(dump.text, HeaderLines(0x20b) + kListTitle + DllLine(0, "alpha.dll") +
                           FunctionLine("Alpha", imports.LookupEntry(0, 0)) + CountLine(1, 0) +
                           DllCountLine(1));
}

TEST(ImportDumperTest, NameWithoutTerminatorEndsAtTheEndOfTheFile) {
  constexpr std::uint32_t kTailRva = 0x3000;
  constexpr std::uint32_t kTailRaw = 0x1000;
  ImportTableBuilder imports(kImportRva, false);
  imports.AddDll(
      {.name = "unused.dll", .functions = {ImportThunk::Raw(kTailRva)}, .name_rva = kTailRva + 2});
  const Bytes tail = {0x01, 0x00, 'f', 'u', 'n', 'c', 'n', 'a', 'm', 'e'};
  const Bytes image =
      ImageWithImports(false, imports)
          .AddSection(
              {.name = ".tail", .virtual_address = kTailRva, .raw_pointer = kTailRaw, .data = tail})
          .TruncateAt(kTailRaw + tail.size())
          .Build();
  const ImportDump dump = ReadImports(image);
  EXPECT_EQ(dump.errors, "");
  EXPECT_EQ(dump.text, HeaderLines(0x10b) + kListTitle + DllLine(0, "funcname") +
                           FunctionLine("funcname", kTailRva) + CountLine(1, 0) + DllCountLine(1));
}

// Names are widened in memory up to a length and in pieces beyond it; either way a name that is
// not UTF-8 shows each byte as itself and its control characters escaped, at any length.
TEST(ImportDumperTest, NamesShowTheSameAtEveryLength) {
  for (const std::size_t length : {std::size_t{3}, std::size_t{4095}, std::size_t{4096},
                                   std::size_t{4097}, std::size_t{9000}}) {
    std::string name(length, 'n');
    name.front() = '\x1B';
    name.back() = '\xE9';
    std::string shown = "\\x1B";
    shown.append(length - 2, 'n').append("\xC3\xA9");
    ImportTableBuilder imports(kImportRva, true);
    imports.AddDll({.name = name, .functions = {ImportThunk::ByName(name)}});
    const ImportDump dump = ReadImports(ImageWithImports(true, imports).Build());
    EXPECT_EQ(dump.errors, "");
    EXPECT_TRUE(dump.text == HeaderLines(0x20b) + kListTitle + DllLine(0, shown) +
                                 FunctionLine(shown, imports.LookupEntry(0, 0)) + CountLine(1, 0) +
                                 DllCountLine(1))
        << "length " << length;
  }
}

// A section whose raw data lies past the end of the file converts RVAs to offsets outside it.
TEST(ImportDumperTest, NamesAndTablesOutsideTheFileAreShownAsMissing) {
  constexpr std::uint32_t kGhostRva = 0x9000;
  const SectionSpec ghost = {.name = ".ghost",
                             .virtual_address = kGhostRva,
                             .virtual_size = 0x1000,
                             .raw_pointer = 0x100000,
                             .data = {}};
  ImportTableBuilder imports(kImportRva, true);
  imports.AddDll({.name = "unused.dll",
                  .functions = {ImportThunk::Raw(kGhostRva + 0x10), ImportThunk::ByName("Alpha")},
                  .name_rva = kGhostRva + 0x100});
  imports.AddDll({.name = "ghost.dll",
                  .functions = {ImportThunk::ByName("Beta")},
                  .original_first_thunk = kGhostRva + 0x200,
                  .first_thunk = kGhostRva + 0x200});
  const ImportDump listed = ReadImports(ImageWithImports(true, imports).AddSection(ghost).Build());
  EXPECT_EQ(listed.errors, "");
  EXPECT_EQ(listed.text, HeaderLines(0x20b) + kListTitle + NullNameDllLine(0) +
                             NullNameFunctionLine(kGhostRva + 0x10) +
                             FunctionLine("Alpha", imports.LookupEntry(0, 1)) + CountLine(2, 0) +
                             DllLine(1, "ghost.dll") + CountLine(0, 0) + DllCountLine(2));

  const ImportDump empty = ReadImports(
      PeImageBuilder::Pe32Plus().AddSection(ghost).DataDirectory(1, kGhostRva, 40).Build());
  EXPECT_EQ(empty.errors, "");
  EXPECT_EQ(empty.text, HeaderLines(0x20b) + kListTitle + DllCountLine(0));
}

// Many descriptors over one long table of ordinal imports, each starting one entry further in:
// every count is exact, and the walk does not repeat the table for each of them.
TEST(ImportDumperTest, DescriptorsSharingALongOrdinalTableAreCountedExactly) {
  constexpr std::uint32_t kEntries = 200000;
  constexpr std::uint32_t kDescriptors = 4000;
  constexpr std::uint32_t kNameOffset = (kDescriptors + 1) * 20;
  constexpr std::uint32_t kTableOffset = (kNameOffset + 8 + 7) / 8 * 8;
  Bytes section(kTableOffset, 0);
  for (std::uint32_t i = 0; i < kDescriptors; ++i) {
    const std::uint32_t start = kImportRva + kTableOffset + 8 * i;
    Store32(section, 20 * i + 0, start);
    Store32(section, 20 * i + 12, kImportRva + kNameOffset);
    Store32(section, 20 * i + 16, start);
  }
  const std::string name = "ord.dll";
  std::copy(name.begin(), name.end(), section.begin() + kNameOffset);
  for (std::uint32_t i = 0; i < kEntries; ++i) Put64(section, 0x8000000000000000ull | (i + 1));
  Put64(section, 0);
  const Bytes image =
      PeImageBuilder::Pe32Plus()
          .AddSection({.name = ".idata", .virtual_address = kImportRva, .data = section})
          .DataDirectory(1, kImportRva, (kDescriptors + 1) * 20)
          .Build();

  const ImportDump dump = ReadImports(image);
  EXPECT_EQ(dump.errors, "");
  std::string expected = HeaderLines(0x20b) + kListTitle;
  for (std::uint32_t i = 0; i < kDescriptors; ++i) {
    expected += DllLine(static_cast<int>(i), "ord.dll") + CountLine(kEntries - i, kEntries - i);
  }
  EXPECT_EQ(dump.text, expected + DllCountLine(kDescriptors));
}

// Several long runs of ordinal imports in one table, apart from each other by a named entry or
// a terminator, and descriptors that start inside each run (at its start, its end and between)
// in shuffled order: later descriptors start inside remembered runs, before them and between
// them, and every count matches a plain walk of the table.
TEST_P(ImportLayoutTest, DescriptorsStartingInsideSeparateOrdinalRunsAreCountedExactly) {
  const bool pe32_plus = GetParam();
  const std::uint64_t width = pe32_plus ? 8 : 4;
  const std::uint64_t ordinal_flag = pe32_plus ? 0x8000000000000000ull : 0x80000000ull;
  // Runs of 63 entries are walked again each time; the others are remembered.
  const std::vector<std::uint32_t> run_lengths = {64, 300, 65, 2000, 63, 150, 700};
  const std::vector<bool> terminator_after = {false, false, true, false, false, true, true};
  std::vector<std::uint64_t> table;
  std::vector<std::uint32_t> starts;
  std::mt19937 random(7);
  for (std::size_t run = 0; run < run_lengths.size(); ++run) {
    const auto first = static_cast<std::uint32_t>(table.size());
    const std::uint32_t last = first + run_lengths[run] - 1;
    std::uniform_int_distribution<std::uint32_t> inside(first, last);
    for (const std::uint32_t start : {first, first + 1, (first + last) / 2, last, inside(random),
                                      inside(random), inside(random)}) {
      starts.push_back(start);
    }
    for (std::uint32_t i = 0; i < run_lengths[run]; ++i) table.push_back(ordinal_flag | (i + 1));
    table.push_back(terminator_after[run] ? 0 : ~std::uint64_t{0});  // the name entry, set below
  }
  starts.push_back(run_lengths[0]);  // the named entry after the first run
  std::shuffle(starts.begin(), starts.end(), random);

  const auto descriptors = static_cast<std::uint32_t>(starts.size());
  const std::uint32_t name_offset = (descriptors + 1) * 20;
  const std::uint32_t hint_name_offset = name_offset + 16;
  const std::uint32_t table_offset = hint_name_offset + 8;
  const std::uint64_t hint_name_rva = kImportRva + hint_name_offset;
  for (std::uint64_t& entry : table) {
    if (entry == ~std::uint64_t{0}) entry = hint_name_rva;
  }
  Bytes section(table_offset, 0);
  for (std::uint32_t d = 0; d < descriptors; ++d) {
    const auto start = static_cast<std::uint32_t>(kImportRva + table_offset + width * starts[d]);
    Store32(section, 20 * d + 0, start);
    Store32(section, 20 * d + 12, kImportRva + name_offset);
    Store32(section, 20 * d + 16, start);
  }
  const std::string dll = "runs.dll";
  std::copy(dll.begin(), dll.end(), section.begin() + static_cast<std::ptrdiff_t>(name_offset));
  const std::string function = "Sep";
  std::copy(function.begin(), function.end(),
            section.begin() + static_cast<std::ptrdiff_t>(hint_name_offset) + 2);
  for (const std::uint64_t entry : table) {
    pe32_plus ? Put64(section, entry) : Put32(section, static_cast<std::uint32_t>(entry));
  }
  pe32_plus ? Put64(section, 0) : Put32(section, 0);
  const Bytes image =
      ImageOfLayout(pe32_plus)
          .AddSection({.name = ".idata", .virtual_address = kImportRva, .data = section})
          .DataDirectory(1, kImportRva, (descriptors + 1) * 20)
          .Build();

  std::string expected = HeaderLines(MagicOf(pe32_plus)) + kListTitle;
  for (std::uint32_t d = 0; d < descriptors; ++d) {
    expected += DllLine(static_cast<int>(d), dll);
    std::uint64_t total = 0;
    std::uint64_t ordinals = 0;
    for (std::size_t at = starts[d]; at < table.size() && table[at] != 0; ++at, ++total) {
      if ((table[at] & ordinal_flag) != 0) {
        ++ordinals;
      } else {
        expected += FunctionLine(function, table[at]);
      }
    }
    expected += CountLine(total, ordinals);
  }
  const ImportDump dump = ReadImports(image);
  EXPECT_EQ(dump.errors, "");
  EXPECT_EQ(dump.text, expected + DllCountLine(descriptors));
}

// Descriptors that share one table of long names describe more text than the cap allows: the
// text ends with the last whole line that fits and the cut is reported once.
TEST(ImportDumperTest, SharedTableOfLongNamesStopsAtTheTextCap) {
  constexpr std::uint32_t kEntries = 400;
  constexpr std::uint32_t kDescriptors = 4;
  constexpr std::uint32_t kHintNameOffset = (kDescriptors + 1) * 20 + 8;
  const std::string function(60000, 'x');
  const std::uint32_t table_offset =
      (kHintNameOffset + 2 + static_cast<std::uint32_t>(function.size()) + 1 + 3) / 4 * 4;
  Bytes section(table_offset, 0);
  for (std::uint32_t i = 0; i < kDescriptors; ++i) {
    Store32(section, 20 * i + 0, kImportRva + table_offset);
    Store32(section, 20 * i + 12, kImportRva + (kDescriptors + 1) * 20);
    Store32(section, 20 * i + 16, kImportRva + table_offset);
  }
  const std::string dll = "big.dll";
  std::copy(dll.begin(), dll.end(), section.begin() + (kDescriptors + 1) * 20);
  std::copy(function.begin(), function.end(), section.begin() + kHintNameOffset + 2);
  for (std::uint32_t i = 0; i < kEntries; ++i) Put32(section, kImportRva + kHintNameOffset);
  Put32(section, 0);
  const Bytes image =
      PeImageBuilder::Pe32()
          .AddSection({.name = ".idata", .virtual_address = kImportRva, .data = section})
          .DataDirectory(1, kImportRva, (kDescriptors + 1) * 20)
          .Build();

  // Through the dumper, which reports the cut once.
  const TempDir dir;
  const ImportDump dump = DumpImports(dir.Write("image.exe", image));
  EXPECT_EQ(dump.errors, "ERROR: Report text too long: the rest of this area is left out.\n");
  std::string expected = HeaderLines(0x10b) + kListTitle;
  const auto append = [&](const std::string& line) {
    if (expected.size() + line.size() > kReportTextCap) return false;
    expected += line;
    return true;
  };
  bool room = true;
  for (std::uint32_t d = 0; d < kDescriptors && room; ++d) {
    room = append(DllLine(static_cast<int>(d), dll));
    for (std::uint32_t i = 0; i < kEntries && room; ++i) {
      room = append(FunctionLine(function, kImportRva + kHintNameOffset));
    }
    room = room && append(CountLine(kEntries, 0));
  }
  ASSERT_FALSE(room);
  EXPECT_EQ(dump.text.size(), expected.size());
  EXPECT_TRUE(dump.text == expected);
}

}  // namespace
}  // namespace tarvil::test
