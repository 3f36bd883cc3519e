// Both section listings: names, characteristics with the 4-bit alignment, and odd tables.
#include "image/section_dumper.h"

#include <gtest/gtest.h>

#include "tests/support/image_dumps.h"

namespace tarvil::test {
namespace {

const char kTitle[] = "TAG_START_TITLEData directory sections:TAG_END_TITLE\n";

std::string FieldLines(std::uint32_t virtual_size, std::uint32_t relocations,
                       std::uint32_t raw_pointer, std::uint32_t raw_size,
                       std::uint32_t virtual_address) {
  char lines[512];
  std::snprintf(lines, sizeof lines,
                "TAG_START_TEXTVirtualSize: %08XTAG_END_TEXT\n"
                "TAG_START_TEXTNumberOfRelocations: %08XTAG_END_TEXT\n"
                "TAG_START_TEXTPointerToLinenumbers: 00000000TAG_END_TEXT\n"
                "TAG_START_TEXTPointerToRawData: %08XTAG_END_TEXT\n"
                "TAG_START_TEXTPointerToRelocations: 00000000TAG_END_TEXT\n"
                "TAG_START_TEXTSizeOfRawData: %08XTAG_END_TEXT\n"
                "TAG_START_TEXTVirtualAddress: %08XTAG_END_TEXT\n",
                virtual_size, relocations, raw_pointer, raw_size, virtual_address);
  return lines;
}

TEST(SectionListingTest, BothListingsShowEverySection) {
  PeImageBuilder builder = PeImageBuilder::Pe32Plus();
  builder.AddSection({".text", 0x1000, 0x30, 0, 0, 0x60000020, Bytes(0x30, 0xCC)})
      .AddSection({".data", 0x2000, 0x10, 0, 0, 0xC0000040, Bytes(0x10, 1)});
  // NumberOfRelocations of the second entry.
  builder.Patch16(builder.SectionTableOffset() + 40 + 32, 5);
  const ImageDumps dumps = ReadImage(builder.Build());
  const std::string text_flags =
      "TAG_START_TEXTSection contains executable code.TAG_END_TEXT\n"
      "TAG_START_TEXTSection can be executed as code.TAG_END_TEXT\n"
      "TAG_START_TEXTSection can be read.TAG_END_TEXT\n";
  const std::string data_flags =
      "TAG_START_TEXTSection contains initialized data.TAG_END_TEXT\n"
      "TAG_START_TEXTSection can be read.TAG_END_TEXT\n"
      "TAG_START_TEXTSection can be written to.TAG_END_TEXT\n";
  EXPECT_EQ(Between(dumps.header, "NumberOfRvaAndSizes: 00000010TAG_END_TEXT\n", ""),
            kTitle +
                std::string("TAG_START_BOLDSection Name: .text TAG_END_BOLD\n"
                            "TAG_START_TEXTCharacteristics information:TAG_END_TEXT\n") +
                text_flags + FieldLines(0x30, 0, 0x400, 0x200, 0x1000) +
                "TAG_START_BOLDSection Name: .data TAG_END_BOLD\n"
                "TAG_START_TEXTCharacteristics information:TAG_END_TEXT\n" +
                data_flags + FieldLines(0x10, 5, 0x600, 0x200, 0x2000));
  EXPECT_EQ(dumps.sections, kTitle +
                                std::string("TAG_START_BOLDSection Name: .textTAG_END_BOLD\n"
                                            "TAG_START_TEXTCharacteristics info:TAG_END_TEXT\n") +
                                text_flags + FieldLines(0x30, 0, 0x400, 0x200, 0x1000) +
                                "TAG_START_BOLDSection Name: .dataTAG_END_BOLD\n"
                                "TAG_START_TEXTCharacteristics info:TAG_END_TEXT\n" +
                                data_flags + FieldLines(0x10, 5, 0x600, 0x200, 0x2000));
}

TEST(SectionListingTest, NamesAreTakenUpToEightBytes) {
  struct NameCase {
    Bytes name;
    std::string shown;  // UTF-8
  };
  const NameCase cases[] = {
      {{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, "ABCDEFGH"},
      {{0, 'h', 'i', 'd'}, ""},
      {{'/', '4', '2'}, "/42"},
      {{0xC3, 0xA9, 't', 0xC3, 0xA9}, "\xC3\xA9t\xC3\xA9"},  // valid UTF-8 stays itself
      {{0xE9, 't', 0xE9}, "\xC3\xA9t\xC3\xA9"},              // else each byte is a code point
  };
  for (const NameCase& name_case : cases) {
    SCOPED_TRACE(name_case.shown);
    PeImageBuilder builder = PeImageBuilder::Pe32();
    // VirtualSize right behind the name has no zero byte, so an unbounded name would run on.
    builder.AddSection({"x", 0x1000, 0x41414141, 0, 0, 0, Bytes(16, 1)});
    Bytes name = name_case.name;
    name.resize(8, 0);
    builder.Patch(builder.SectionTableOffset(), name);
    const ImageDumps dumps = ReadImage(builder.Build());
    EXPECT_NE(dumps.header.find("TAG_START_BOLDSection Name: " + name_case.shown +
                                " TAG_END_BOLD\nTAG_START_TEXTCharacteristics information:"),
              std::string::npos)
        << dumps.header;
    EXPECT_NE(dumps.sections.find("TAG_START_BOLDSection Name: " + name_case.shown +
                                  "TAG_END_BOLD\nTAG_START_TEXTCharacteristics info:"),
              std::string::npos)
        << dumps.sections;
  }
}

// One section per kind of row: flag rows from both ends of the table, the 4-bit alignment value
// among them (3 is the 4-byte row alone, not the 1-byte and 2-byte ones; 14 the last row; 15 and
// 0 none), and bits without a row. Neighbouring rows read differently, so a wrong row shows.
TEST(SectionListingTest, EachKindOfRowIsDecodedInTableOrder) {
  const struct {
    std::uint32_t characteristics;
    std::string lines;
  } cases[] = {
      {0x01301000,
       "TAG_START_TEXTSection contains COMDAT data.TAG_END_TEXT\n"
       "TAG_START_TEXTAlign data on a 4-byte boundary.TAG_END_TEXT\n"
       "TAG_START_TEXTSection contains extended relocations.TAG_END_TEXT\n"},
      {0x00E00000, "TAG_START_TEXTAlign data on a 8192-byte boundary.TAG_END_TEXT\n"},
      {0x80F0083F,
       "TAG_START_TEXTSection contains executable code.TAG_END_TEXT\n"
       "TAG_START_TEXTSection can be written to.TAG_END_TEXT\n"},
      {0x00000000, ""},
  };
  PeImageBuilder builder = PeImageBuilder::Pe32();
  for (std::uint32_t index = 0; index < std::size(cases); ++index) {
    builder.AddSection({std::string("s").append(std::to_string(index)), 0x1000 * (index + 1), 0x10,
                        0, 0, cases[index].characteristics, Bytes(0x10, 2)});
  }
  const ImageDumps dumps = ReadImage(builder.Build());
  for (std::uint32_t index = 0; index < std::size(cases); ++index) {
    SCOPED_TRACE(index);
    const std::string heading =
        std::string("Section Name: s").append(std::to_string(index)).append("TAG_END_BOLD\n");
    EXPECT_EQ(Between(dumps.sections, heading, "TAG_START_TEXTVirtualSize: "),
              std::string("TAG_START_TEXTCharacteristics info:TAG_END_TEXT\n")
                  .append(cases[index].lines));
  }
}

TEST(SectionListingTest, NoSectionsGivesTheTitleAlone) {
  const ImageDumps dumps = ReadImage(PeImageBuilder::Pe32Plus().Build());
  EXPECT_EQ(dumps.sections, kTitle);
  EXPECT_EQ(dumps.header.substr(dumps.header.size() - std::string(kTitle).size()), kTitle);
}

// The table starts where SizeOfOptionalHeader says, not behind the optional header.
TEST(SectionListingTest, TableFollowsSizeOfOptionalHeader) {
  PeImageBuilder builder = PeImageBuilder::Pe32();
  builder.SizeOfOptionalHeader(0x100).NumberOfSections(1);
  Bytes entry = {'m', 'o', 'v', 'e', 'd', 0, 0, 0};
  builder.Patch(builder.OptionalHeaderOffset() + 0x100, entry);
  const ImageDumps dumps = ReadImage(builder.Build());
  EXPECT_NE(dumps.sections.find("Section Name: movedTAG_END_BOLD"), std::string::npos);
}

// A count of 65535 whose table runs past the end of the file lists every entry; the part
// beyond the end reads as zeros.
TEST(SectionListingTest, HugeCountPastTheEndListsEveryEntry) {
  PeImageBuilder builder = PeImageBuilder::Pe32Plus();
  builder.NumberOfSections(0xFFFF);
  const Bytes image = builder.Build();
  const ImageDumps dumps = ReadImage(image);
  EXPECT_EQ(CountOf(dumps.sections, "TAG_START_BOLDSection Name: "), 65535u);
  EXPECT_EQ(CountOf(dumps.header, "TAG_START_BOLDSection Name: "), 65535u);
  const std::string last_block =
      "TAG_START_BOLDSection Name: TAG_END_BOLD\n"
      "TAG_START_TEXTCharacteristics info:TAG_END_TEXT\n" +
      FieldLines(0, 0, 0, 0, 0);
  ASSERT_GE(dumps.sections.size(), last_block.size());
  EXPECT_EQ(dumps.sections.substr(dumps.sections.size() - last_block.size()), last_block);
  EXPECT_FALSE(dumps.cut);
}

}  // namespace
}  // namespace tarvil::test
