// HeaderDumper: the header information of both layouts, its tables, and a failed map.
#include "image/header_dumper.h"

#include <gtest/gtest.h>

#include "tests/support/image_dumps.h"

namespace tarvil::test {
namespace {

constexpr bool k64BitBuild = sizeof(void*) == 8;

// A PE32 image whose fields all differ, so a field read from the wrong offset shows.
PeImageBuilder DistinctPe32() {
  PeImageBuilder builder = PeImageBuilder::Pe32();
  builder.TimeDateStamp(0x5F000001)
      .Characteristics(0x0102)
      .Optional(OptionalField::kSizeOfCode, 0x11111104)
      .Optional(OptionalField::kSizeOfInitializedData, 0x11111108)
      .Optional(OptionalField::kSizeOfUninitializedData, 0x1111110C)
      .Optional(OptionalField::kAddressOfEntryPoint, 0x00001010)
      .Optional(OptionalField::kBaseOfCode, 0x00001014)
      .Optional(OptionalField::kBaseOfData, 0x00002018)
      .Optional(OptionalField::kImageBase, 0x0040001C)
      .Optional(OptionalField::kMinorOperatingSystemVersion, 0x002A)
      .Optional(OptionalField::kMajorImageVersion, 0x002C)
      .Optional(OptionalField::kMinorImageVersion, 0x002E)
      .Optional(OptionalField::kMinorSubsystemVersion, 0x0032)
      .Optional(OptionalField::kWin32VersionValue, 0x00000034)
      .Optional(OptionalField::kSizeOfImage, 0x00005000)
      .Optional(OptionalField::kCheckSum, 0x00000040)
      .Optional(OptionalField::kDllCharacteristics, 0x0140)
      .Optional(OptionalField::kSizeOfStackReserve, 0x00100048)
      .Optional(OptionalField::kSizeOfStackCommit, 0x0000104C)
      .Optional(OptionalField::kSizeOfHeapReserve, 0x00100050)
      .Optional(OptionalField::kSizeOfHeapCommit, 0x00001054)
      .Optional(OptionalField::kLoaderFlags, 0x00000058)
      .DataDirectory(1, 0x2100, 0x28)
      .DataDirectory(15, 0x0000, 0x10);
  return builder;
}

TEST(HeaderDumperTest, Pe32ImageIsReadInItsOwnLayout) {
  const Bytes image = DistinctPe32().Build();
  const ImageDumps dumps = ReadImage(image);
  const std::string expected =
      "TAG_START_TITLEHeader Information:TAG_END_TITLE\n"
      "TAG_START_TEXTSignature: 00004550TAG_END_TEXT\n"
      "TAG_START_TEXTIs System Image: 0TAG_END_TEXT\n"
      "TAG_START_TEXTIs DOS Image: 0TAG_END_TEXT\n"
      "TAG_START_TEXTSize Of Image: " +
      std::to_string(image.size()) +
      " bytesTAG_END_TEXT\n"
      "TAG_START_TEXTMachine: x86 (0x014c) TAG_END_TEXT\n"
      "TAG_START_TEXTNumberOfSections: 00000000TAG_END_TEXT\n"
      "TAG_START_TEXTTimeDateStamp: 5F000001TAG_END_TEXT\n"
      "TAG_START_TEXTPointerToSymbolTable: 00000000TAG_END_TEXT\n"
      "TAG_START_TEXTNumberOfSymbols: 00000000TAG_END_TEXT\n"
      "TAG_START_TEXTSizeOfOptionalHeader: 000000E0TAG_END_TEXT\n"
      "TAG_START_TITLECharacteristics information:TAG_END_TITLE\n"
      "TAG_START_TEXTThe file is executable (there are no unresolved external "
      "references).TAG_END_TEXT\n"
      "TAG_START_TEXTComputer supports 32-bit words. TAG_END_TEXT\n"
      "TAG_START_TITLEMagic:TAG_END_TITLE\n"
      "TAG_START_TEXTHDR, The file is an executable image.TAG_END_TEXT\n"
      "TAG_START_TEXTMajorLinkerVersion: 0000000ETAG_END_TEXT\n"
      "TAG_START_TEXTMinorLinkerVersion: 00000000TAG_END_TEXT\n"
      "TAG_START_TEXTSizeOfCode: 11111104TAG_END_TEXT\n"
      "TAG_START_TEXTSizeOfInitializedData: 11111108TAG_END_TEXT\n"
      "TAG_START_TEXTSizeOfUninitializedData: 1111110CTAG_END_TEXT\n"
      "TAG_START_TEXTBaseOfData: 00002018TAG_END_TEXT\n"
      "TAG_START_TEXTAddressOfEntryPoint: 00001010TAG_END_TEXT\n"
      "TAG_START_TEXTBaseOfCode: 00001014TAG_END_TEXT\n"
      "TAG_START_TEXTImageBase: 0040001CTAG_END_TEXT\n"
      "TAG_START_TEXTSectionAlignment: 00001000TAG_END_TEXT\n"
      "TAG_START_TEXTFileAlignment: 00000200TAG_END_TEXT\n"
      "TAG_START_TEXTMajorOperatingSystemVersion: 00000006TAG_END_TEXT\n"
      "TAG_START_TEXTMinorOperatingSystemVersion: 0000002ATAG_END_TEXT\n"
      "TAG_START_TEXTMajorImageVersion: 0000002CTAG_END_TEXT\n"
      "TAG_START_TEXTMinorImageVersion: 0000002ETAG_END_TEXT\n"
      "TAG_START_TEXTMajorSubsystemVersion: 00000006TAG_END_TEXT\n"
      "TAG_START_TEXTMinorSubsystemVersion: 00000032TAG_END_TEXT\n"
      "TAG_START_TEXTWin32VersionValue: 00000034TAG_END_TEXT\n"
      "TAG_START_TEXTSizeOfImage: 00005000TAG_END_TEXT\n"
      "TAG_START_TEXTSizeOfHeaders: 00000400TAG_END_TEXT\n"
      "TAG_START_TEXTCheckSum: 00000040TAG_END_TEXT\n"
      "TAG_START_TITLESubsystem:TAG_END_TITLE\n"
      "TAG_START_TEXTWindows character-mode user interface (CUI) subsystem.TAG_END_TEXT\n"
      "TAG_START_TITLEDll Characteristics:TAG_END_TITLE\n"
      "TAG_START_TEXTSizeOfStackReserve: 00100048TAG_END_TEXT\n"
      "TAG_START_TEXTSizeOfStackCommit: 0000104CTAG_END_TEXT\n"
      "TAG_START_TEXTSizeOfHeapReserve: 00100050TAG_END_TEXT\n"
      "TAG_START_TEXTSizeOfHeapCommit: 00001054TAG_END_TEXT\n"
      "TAG_START_TEXTLoaderFlags: 00000058TAG_END_TEXT\n"
      "TAG_START_TEXTNumberOfRvaAndSizes: 00000010TAG_END_TEXT\n"
      "TAG_START_TEXTVirtualAddress: 00002100TAG_END_TEXT\n"
      "TAG_START_TEXTSize: 00000028TAG_END_TEXT\n"
      "TAG_START_TEXTVirtualAddress: 00000000TAG_END_TEXT\n"
      "TAG_START_TEXTSize: 00000010TAG_END_TEXT\n"
      "TAG_START_TITLEData directory sections:TAG_END_TITLE\n";
  EXPECT_EQ(dumps.header, expected);
  EXPECT_FALSE(dumps.cut);
}

TEST(HeaderDumperTest, Pe32PlusImageShowsItsWideFieldsWhole) {
  PeImageBuilder builder = PeImageBuilder::Pe32Plus();
  builder.Characteristics(0x0022)
      .Optional(OptionalField::kImageBase, 0x0000000140000000ull)
      .Optional(OptionalField::kSizeOfStackReserve, 0x0000000200100000ull)
      .Optional(OptionalField::kSizeOfStackCommit, 0x0000000300001000ull)
      .Optional(OptionalField::kSizeOfHeapReserve, 0x0000000400100000ull)
      .Optional(OptionalField::kSizeOfHeapCommit, 0x0000000500001000ull)
      .Optional(OptionalField::kLoaderFlags, 0x00000068)
      .Optional(OptionalField::kDllCharacteristics, 0x8160)
      .DataDirectory(0, 0x3000, 0x40)
      .DataDirectory(14, 0x4000, 0x48);
  const ImageDumps dumps = ReadImage(builder.Build());
  const std::string expected_optional =
      "TAG_START_TITLEMagic:TAG_END_TITLE\n"
      "TAG_START_TEXTHDR64, 0x20b The file is an executable image. TAG_END_TEXT\n"
      "TAG_START_TEXTMajorLinkerVersion: 0000000ETAG_END_TEXT\n"
      "TAG_START_TEXTMinorLinkerVersion: 00000000TAG_END_TEXT\n"
      "TAG_START_TEXTSizeOfCode: 00000000TAG_END_TEXT\n"
      "TAG_START_TEXTSizeOfInitializedData: 00000000TAG_END_TEXT\n"
      "TAG_START_TEXTSizeOfUninitializedData: 00000000TAG_END_TEXT\n"
      "TAG_START_TEXTBaseOfData: 40000000TAG_END_TEXT\n"
      "TAG_START_TEXTAddressOfEntryPoint: 00001000TAG_END_TEXT\n"
      "TAG_START_TEXTBaseOfCode: 00001000TAG_END_TEXT\n"
      "TAG_START_TEXTImageBase: 140000000TAG_END_TEXT\n"
      "TAG_START_TEXTSectionAlignment: 00001000TAG_END_TEXT\n"
      "TAG_START_TEXTFileAlignment: 00000200TAG_END_TEXT\n"
      "TAG_START_TEXTMajorOperatingSystemVersion: 00000006TAG_END_TEXT\n"
      "TAG_START_TEXTMinorOperatingSystemVersion: 00000000TAG_END_TEXT\n"
      "TAG_START_TEXTMajorImageVersion: 00000000TAG_END_TEXT\n"
      "TAG_START_TEXTMinorImageVersion: 00000000TAG_END_TEXT\n"
      "TAG_START_TEXTMajorSubsystemVersion: 00000006TAG_END_TEXT\n"
      "TAG_START_TEXTMinorSubsystemVersion: 00000000TAG_END_TEXT\n"
      "TAG_START_TEXTWin32VersionValue: 00000000TAG_END_TEXT\n"
      "TAG_START_TEXTSizeOfImage: 00001000TAG_END_TEXT\n"
      "TAG_START_TEXTSizeOfHeaders: 00000400TAG_END_TEXT\n"
      "TAG_START_TEXTCheckSum: 00000000TAG_END_TEXT\n"
      "TAG_START_TITLESubsystem:TAG_END_TITLE\n"
      "TAG_START_TEXTWindows character-mode user interface (CUI) subsystem.TAG_END_TEXT\n"
      "TAG_START_TITLEDll Characteristics:TAG_END_TITLE\n"
      "TAG_START_TEXTSizeOfStackReserve: 200100000TAG_END_TEXT\n"
      "TAG_START_TEXTSizeOfStackCommit: 300001000TAG_END_TEXT\n"
      "TAG_START_TEXTSizeOfHeapReserve: 400100000TAG_END_TEXT\n"
      "TAG_START_TEXTSizeOfHeapCommit: 500001000TAG_END_TEXT\n"
      "TAG_START_TEXTLoaderFlags: 00000068TAG_END_TEXT\n"
      "TAG_START_TEXTNumberOfRvaAndSizes: 00000010TAG_END_TEXT\n"
      "TAG_START_TEXTVirtualAddress: 00003000TAG_END_TEXT\n"
      "TAG_START_TEXTSize: 00000040TAG_END_TEXT\n"
      "TAG_START_TEXTVirtualAddress: 00004000TAG_END_TEXT\n"
      "TAG_START_TEXTSize: 00000048TAG_END_TEXT\n"
      "TAG_START_TITLEData directory sections:TAG_END_TITLE\n";
  EXPECT_EQ(Between(dumps.header,
                    "TAG_START_TEXTThe application can handle addresses larger "
                    "than 2 GB. TAG_END_TEXT\n",
                    ""),
            expected_optional);
  EXPECT_NE(dumps.header.find("TAG_START_TEXTMachine: x64 (0x8664)TAG_END_TEXT\n"
                              "TAG_START_TEXTNumberOfSections: 00000000TAG_END_TEXT\n"),
            std::string::npos);
}

struct TableCase {
  const char* what;
  void (*setup)(PeImageBuilder&);
  const char* from;  // the text after which the lines under test start
  const char* to;    // the text before which they end
  std::string expected;
};

const char kCharacteristicsTitle[] = "TAG_START_TITLECharacteristics information:TAG_END_TITLE\n";
const char kMagicTitle[] = "TAG_START_TITLEMagic:TAG_END_TITLE\n";
const char kSubsystemTitle[] = "TAG_START_TITLESubsystem:TAG_END_TITLE\n";
const char kDllTitle[] = "TAG_START_TITLEDll Characteristics:TAG_END_TITLE\n";
const char kSizeOfImageLine[] = " bytesTAG_END_TEXT\n";
const char kSectionsLine[] = "TAG_START_TEXTNumberOfSections:";
const char kLinkerLine[] = "TAG_START_TEXTMajorLinkerVersion:";
const char kStackLine[] = "TAG_START_TEXTSizeOfStackReserve:";

// One case per kind of row of each table, each a value whose neighbours in the table read
// differently, so that a row with a wrong value, text or place shows: a value row, a value
// without a row between two that have one, and flag rows from both ends of a table in table
// order, rows with the same text, and bits without a row among them.
const TableCase kTableCases[] = {
    {"a machine row", [](PeImageBuilder& b) { b.Machine(0x0200); }, kSizeOfImageLine, kSectionsLine,
     "TAG_START_TEXTMachine: Intel IPF (0x0200)TAG_END_TEXT\n"},
    {"a machine without a row", [](PeImageBuilder& b) { b.Machine(0x01c0); }, kSizeOfImageLine,
     kSectionsLine, ""},
    {"characteristics of the first and last rows and a bit without one",
     [](PeImageBuilder& b) { b.Characteristics(0x8041); }, kCharacteristicsTitle, kMagicTitle,
     "TAG_START_TEXTRelocation information is stripped from the file.TAG_END_TEXT\n"
     "TAG_START_TEXTBytes of word are reversed. TAG_END_TEXT\n"},
    {"a magic row", [](PeImageBuilder& b) { b.Magic(0x107); }, kMagicTitle, kLinkerLine,
     "TAG_START_TEXTROM, 0x107 The file is a ROM image.TAG_END_TEXT\n"},
    {"a magic without a row", [](PeImageBuilder& b) { b.Magic(0x999); }, kMagicTitle, kLinkerLine,
     ""},
    {"a subsystem row", [](PeImageBuilder& b) { b.Optional(OptionalField::kSubsystem, 2); },
     kSubsystemTitle, kDllTitle,
     "TAG_START_TEXTWindows graphical user interface (GUI) subsystem...TAG_END_TEXT\n"},
    {"a subsystem without a row between two with one",
     [](PeImageBuilder& b) { b.Optional(OptionalField::kSubsystem, 10); }, kSubsystemTitle,
     kDllTitle, ""},
    {"dll flags of rows with one text, the last row, and bits without a row",
     [](PeImageBuilder& b) { b.Optional(OptionalField::kDllCharacteristics, 0xA143); }, kDllTitle,
     kStackLine,
     "TAG_START_TEXTReservedTAG_END_TEXT\nTAG_START_TEXTReservedTAG_END_TEXT\n"
     "TAG_START_TEXTA WDM driver.TAG_END_TEXT\n"},
};

TEST(HeaderDumperTest, TablesDecodeTheirFields) {
  for (const bool pe32_plus : {false, true}) {
    for (const TableCase& table_case : kTableCases) {
      SCOPED_TRACE(std::string(table_case.what) + (pe32_plus ? " (PE32+)" : " (PE32)"));
      PeImageBuilder builder = pe32_plus ? PeImageBuilder::Pe32Plus() : PeImageBuilder::Pe32();
      table_case.setup(builder);
      const ImageDumps dumps = ReadImage(builder.Build());
      EXPECT_EQ(Between(dumps.header, table_case.from, table_case.to), table_case.expected);
    }
  }
}

TEST(HeaderDumperTest, SystemFlagSetsTheSystemImageFact) {
  PeImageBuilder builder = PeImageBuilder::Pe32();
  builder.Characteristics(0x3000);
  const ImageDumps dumps = ReadImage(builder.Build());
  EXPECT_NE(dumps.header.find("TAG_START_TEXTIs System Image: 1TAG_END_TEXT\n"), std::string::npos);
  EXPECT_NE(dumps.header.find("TAG_START_TEXTSystem file.TAG_END_TEXT\n TAG_START_TEXTDLL "
                              "file. TAG_END_TEXT\nTAG_START_TITLEMagic:"),
            std::string::npos);
}

// A Magic that names no layout is read in this build's own layout.
TEST(HeaderDumperTest, UnknownMagicUsesTheBuildsLayout) {
  PeImageBuilder builder = PeImageBuilder::Pe32();
  builder.Magic(0x107)
      .Optional(OptionalField::kBaseOfData, 0x00002000)
      .Optional(OptionalField::kImageBase, 0x00400000);
  const ImageDumps dumps = ReadImage(builder.Build());
  const std::string image_base = k64BitBuild ? "40000000002000" : "00400000";
  EXPECT_NE(dumps.header.find("TAG_START_TEXTImageBase: " + image_base + "TAG_END_TEXT\n"),
            std::string::npos)
      << dumps.header;
}

// Every one of the 16 entries is examined, in the image's layout, whatever NumberOfRvaAndSizes
// says; an entry with Size 0 is left out even when its address is set.
TEST(HeaderDumperTest, DataDirectoryShowsEveryEntryInUse) {
  for (const bool pe32_plus : {false, true}) {
    SCOPED_TRACE(pe32_plus ? "PE32+" : "PE32");
    PeImageBuilder builder = pe32_plus ? PeImageBuilder::Pe32Plus() : PeImageBuilder::Pe32();
    builder.Optional(OptionalField::kNumberOfRvaAndSizes, 2);
    for (unsigned index = 0; index < 16; ++index) {
      builder.DataDirectory(index, 0x1000 * (index + 1), index % 3 == 1 ? 0 : 0x10 + index);
    }
    const ImageDumps dumps = ReadImage(builder.Build());
    std::string expected = "TAG_START_TEXTNumberOfRvaAndSizes: 00000002TAG_END_TEXT\n";
    for (unsigned index = 0; index < 16; ++index) {
      if (index % 3 == 1) continue;
      char line[160];
      std::snprintf(line, sizeof line,
                    "TAG_START_TEXTVirtualAddress: %08XTAG_END_TEXT\n"
                    "TAG_START_TEXTSize: %08XTAG_END_TEXT\n",
                    0x1000 * (index + 1), 0x10 + index);
      expected += line;
    }
    expected += "TAG_START_TITLEData directory sections:TAG_END_TITLE\n";
    EXPECT_EQ(Between(dumps.header, "TAG_START_TEXTLoaderFlags: 00000000TAG_END_TEXT\n", ""),
              expected);
  }
}

// Fields beyond the end of the file read as zero, as in a page-padded mapping.
TEST(HeaderDumperTest, HeaderCutShortReadsZeros) {
  PeImageBuilder builder = PeImageBuilder::Pe32Plus();
  builder.TruncateAt(builder.OptionalHeaderOffset() + 2);
  const ImageDumps dumps = ReadImage(builder.Build());
  EXPECT_NE(dumps.header.find(kMagicTitle + std::string("TAG_START_TEXTHDR64, 0x20b The file is an "
                                                        "executable image. TAG_END_TEXT\n"
                                                        "TAG_START_TEXTMajorLinkerVersion: "
                                                        "00000000TAG_END_TEXT\n")),
            std::string::npos);
  EXPECT_NE(dumps.header.find("TAG_START_TEXTSize Of Image: 154 bytesTAG_END_TEXT\n"),
            std::string::npos);
  EXPECT_FALSE(dumps.cut);
}

struct FailureCase {
  const char* what;
  std::string (*make)(const TempDir&);
  int code;
};

const FailureCase kFailureCases[] = {
    {"missing file", [](const TempDir& dir) { return dir.File("absent.exe"); }, 2},
    {"missing directory", [](const TempDir& dir) { return dir.File("absent/x.exe"); }, 3},
    {"a directory", [](const TempDir& dir) { return dir.Path(); }, 5},
    {"a text file",
     [](const TempDir& dir) {
       return dir.Write("notes.txt", std::string("These are plain notes, not a program.\n"
                                                 "They are long enough to hold a DOS header "
                                                 "but start with other letters.\n"));
     },
     193},
    {"an empty file", [](const TempDir& dir) { return dir.Write("empty.exe", std::string()); },
     193},
    {"MZ without PE signature",
     [](const TempDir& dir) {
       Bytes bytes(128, 0);
       bytes[0] = 'M';
       bytes[1] = 'Z';
       bytes[60] = 0x40;
       return dir.Write("mz.exe", bytes);
     },
     193},
    {"file header past the end",
     [](const TempDir& dir) {
       PeImageBuilder builder = PeImageBuilder::Pe32();
       builder.TruncateAt(builder.FileHeaderOffset() + 19);
       return dir.Write("short.exe", builder.Build());
     },
     193},
};

TEST(HeaderDumperTest, FailedMapShowsItsCodeAndNotFoundTexts) {
  for (const FailureCase& failure : kFailureCases) {
    SCOPED_TRACE(failure.what);
    const TempDir dir;
    const ImageDumps dumps = DumpFile(failure.make(dir));
    const std::string message =
        "ERROR: Map and Load file failed, code: " + std::to_string(failure.code) + "\n";
    EXPECT_EQ(dumps.errors, message + message + message);
    EXPECT_EQ(dumps.header,
              "TAG_START_TITLEHeader Information:TAG_END_TITLE\n"
              "TAG_START_TEXTNot Found.TAG_END_TEXT\n"
              "TAG_START_TITLEData directory sections:TAG_END_TITLE\n");
    EXPECT_EQ(dumps.sections,
              "TAG_START_TITLEData directory sections:TAG_END_TITLE\n"
              "TAG_START_TEXTNot Found.TAG_END_TEXT\n"
              "TAG_START_TITLEData directory sections:TAG_END_TITLE\n");
    EXPECT_EQ(dumps.load_config,
              "TAG_START_TITLEImage ConfigInformation:TAG_END_TITLE\n"
              "TAG_START_TEXTNot FoundTAG_END_TEXT\n");
  }
}

}  // namespace
}  // namespace tarvil::test
