// VersionInfoDumper: the fixed version lines, the decoding tables and the failure texts.
#include "resources/version_info_dumper.h"

#include <gtest/gtest.h>

#include <string>

#include "job/contract/text_format.h"
#include "tests/support/resource_builder.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

constexpr std::u16string_view kTitle = u"TAG_START_TITLEFile Version Info:TAG_END_TITLE\n";
constexpr std::u16string_view kNoVersion = u"TAG_START_TEXTNo Version Information!TAG_END_TEXT";

std::u16string DumpFile(const std::string& path) {
  VersionInfoDumper dumper;
  const std::u16string wide = WidePath(path);
  dumper.Open(wide.c_str());
  dumper.Dump();
  return std::u16string(dumper.Text());
}

std::u16string DumpImage(const Bytes& image) {
  TempDir dir;
  return DumpFile(dir.Write("image.exe", image));
}

Bytes ImageWithVersionData(const Bytes& version_data) {
  ResourceBuilder builder;
  builder.Add(ResourceKey::Id(16), ResourceKey::Id(1), 1033, version_data);
  return ImageWithResources(builder.Build(kResourceSectionRva).bytes).Build();
}

std::u16string DumpFixedInfo(const FixedFileInfo& info) {
  return DumpImage(ImageWithVersionData(VersionInfoBlock(info)));
}

// The lines after the title, signature, structure and the two versions.
std::u16string DecodedLines(const FixedFileInfo& info) {
  const std::u16string text = DumpFixedInfo(info);
  const std::u16string_view product = u"TAG_START_TEXTProduct Version: ";
  const std::size_t at = text.find(product);
  if (at == std::u16string::npos) return u"<no product version line>";
  return text.substr(text.find(u'\n', at) + 1);
}

TEST(VersionInfoDumperTest, ShowsTheFixedVersionInformation) {
  FixedFileInfo info;
  info.file_version_ms = 0x00010002;
  info.file_version_ls = 0x00030004;
  info.product_version_ms = 0xFFFF0006;
  info.product_version_ls = 0x0007FFFF;
  info.file_os = 0x00040004;
  info.file_type = 1;
  info.file_flags = 0;
  EXPECT_EQ(
      DumpFixedInfo(info),
      u"TAG_START_TITLEFile Version Info:TAG_END_TITLE\n"
      u"TAG_START_TEXTSignature: 0xfeef04bdLTAG_END_TEXT\n"
      u"TAG_START_TEXTStrucVersion: 1.0TAG_END_TEXT\n"
      u"TAG_START_TEXTFile Version: 1.2.3.4TAG_END_TEXT\n"
      u"TAG_START_TEXTProduct Version: 65535.6.7.65535TAG_END_TEXT\n"
      u"TAG_START_TEXTFileType: 0x00000001L The file contains an application.TAG_END_TEXT\n"
      u"TAG_START_TEXTFileOS: 0x00040004L The file was designed for Windows NT.TAG_END_TEXT\n");
}

struct DecodeCase {
  const char* what;
  std::uint32_t file_type;
  std::uint32_t file_subtype;
  std::uint32_t file_os;
  std::uint32_t file_flags;
  std::uint32_t file_flags_mask;
  std::u16string_view lines;
};

void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.what; }

class VersionDecodingTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(VersionDecodingTest, DecodesTypeOsAndFlags) {
  const DecodeCase& c = GetParam();
  FixedFileInfo info;
  info.file_type = c.file_type;
  info.file_subtype = c.file_subtype;
  info.file_os = c.file_os;
  info.file_flags = c.file_flags;
  info.file_flags_mask = c.file_flags_mask;
  EXPECT_EQ(DecodedLines(info), c.lines) << c.what;
}

// Unlisted values are 6 for the type and 0x00050000 for the OS: they give no line.
const DecodeCase kDecodeCases[] = {
    {"printer driver", 3, 1, 0x00050000, 0, 0x3f,
     u"TAG_START_TEXTFileType: 0x00000003L The file contains a device driver, The file contains "
     u"a printer driver.TAG_END_TEXT\n"},
    {"communications driver", 3, 10, 0x00050000, 0, 0x3f,
     u"TAG_START_TEXTFileType: 0x00000003L The file contains a device driver, The file contains "
     u"a communications driver.TAG_END_TEXT\n"},
    {"driver of an unlisted subtype", 3, 11, 0x00000004, 0, 0x3f,
     u"TAG_START_TEXTFileType: 0x00000003L The file contains a device driver, TAG_END_TEXT\n"
     u"TAG_START_TEXTFileOS: 0x00000004L The file was designed for 32-bit Windows.TAG_END_TEXT\n"},
    {"TrueType font", 4, 3, 0x00050000, 0, 0x3f,
     u"TAG_START_TEXTFileType: 0x00000004L The file contains a font,The file contains a TrueType "
     u"font.TAG_END_TEXT\n"},
    {"font of an unlisted subtype", 4, 4, 0x00050000, 0, 0x3f,
     u"TAG_START_TEXTFileType: 0x00000004L The file contains a font,TAG_END_TEXT\n"},
    {"DLL", 2, 0, 0x00050000, 0, 0x3f,
     u"TAG_START_TEXTFileType: 0x00000002L The file contains a dynamic-link library "
     u"(DLL).TAG_END_TEXT\n"},
    {"static library", 7, 0, 0x00050000, 0, 0x3f,
     u"TAG_START_TEXTFileType: 0x00000007L The file contains a static-link library.TAG_END_TEXT\n"},
    {"type 6", 6, 0, 0x00040000, 0, 0x3f,
     u"TAG_START_TEXTFileOS: 0x00040000L The file was designed for Windows NT.TAG_END_TEXT\n"},
    {"type 8", 8, 0, 0x00050000, 0, 0x3f, u""},
    {"16-bit PM", 6, 0, 0x00000002, 0, 0x3f,
     u"TAG_START_TEXTFileOS: 0x00000002L The file was designed for 16-bit Presentation Manager. "
     u"TAG_END_TEXT\n"},
    {"32-bit PM", 6, 0, 0x00000003, 0, 0x3f,
     u"TAG_START_TEXTFileOS: 0x00000003L The file was designed for 32-bit Presentation "
     u"Manager.TAG_END_TEXT \n"},
    {"16-bit OS/2", 6, 0, 0x00020000, 0, 0x3f,
     u"TAG_START_TEXTFileOS: 0x00020000L The file was designed for 16-bit OS/2.\n "},
    {"32-bit OS/2", 6, 0, 0x00030000, 0, 0x3f,
     u"TAG_START_TEXTFileOS: 0x00030000L The file was designed for 32-bit OS/2. TAG_END_TEXT\n"},
    {"OS unknown", 6, 0, 0x00000000, 0, 0x3f,
     u"TAG_START_TEXTFileOS: 0x00000000L The operating system for which the file was designed "
     u"is unknown to the system.TAG_END_TEXT\n"},
    {"combined OS bits without a row", 6, 0, 0x00040001, 0, 0x3f, u""},
    {"debug and pre-release", 6, 0, 0x00050000, 0x3, 0x3f,
     u"TAG_START_TEXTFileFlags: 0x00000003L The file contains debugging information or is "
     u"compiled with debugging features enabled.TAG_END_TEXT\n"
     u"TAG_START_TEXTFileFlags: 0x00000003L The file is a development version, not a "
     u"commercially released product.TAG_END_TEXT\n"},
    {"all flags in table order, unmasked, with an unlisted bit", 6, 0, 0x00050000, 0x7F, 0,
     u"TAG_START_TEXTFileFlags: 0x0000007fL The file contains debugging information or is "
     u"compiled with debugging features enabled.TAG_END_TEXT\n"
     u"TAG_START_TEXTFileFlags: 0x0000007fL The file's version structure was created "
     u"dynamically.TAG_END_TEXT\n"
     u"TAG_START_TEXTFileFlags: 0x0000007fL The file has been modified and is not identical to "
     u"the original shipping file of the same version number.TAG_END_TEXT\n"
     u"TAG_START_TEXTFileFlags: 0x0000007fL The file is a development version, not a "
     u"commercially released product.TAG_END_TEXT\n"
     u"TAG_START_TEXTFileFlags: 0x0000007fL The file was not built using standard release "
     u"procedures.TAG_END_TEXT\n"
     u"TAG_START_TEXTFileFlags: 0x0000007fL The file was built by the original company using "
     u"standard release procedures but is a variation of the normal file of the same version "
     u"number.TAG_END_TEXT\n"},
    {"an unlisted flag alone", 6, 0, 0x00050000, 0x40, 0x3f, u""},
};

INSTANTIATE_TEST_SUITE_P(Tables, VersionDecodingTest, testing::ValuesIn(kDecodeCases));

TEST(VersionInfoDumperTest, EveryOsRowShowsItsValue) {
  // The rows not covered above, each with its own value in the line.
  const std::pair<std::uint32_t, std::u16string_view> rows[] = {
      {0x00000001, u"16-bit Windows.TAG_END_TEXT\n"},
      {0x00000004, u"32-bit Windows.TAG_END_TEXT\n"},
      {0x00010000, u"MS-DOS.TAG_END_TEXT\n"},
      {0x00010001, u"16-bit Windows running on MS-DOS.TAG_END_TEXT\n"},
      {0x00010004, u"32-bit Windows running on MS-DOS.TAG_END_TEXT\n"},
      {0x00020002, u"16-bit Presentation Manager running on 16-bit OS/2.TAG_END_TEXT\n"},
      {0x00030003, u"32-bit Presentation Manager running on 32-bit OS/2.TAG_END_TEXT\n"},
      {0x00040000, u"Windows NT.TAG_END_TEXT\n"},
      {0x00040004, u"Windows NT.TAG_END_TEXT\n"},
  };
  for (const auto& [value, sentence] : rows) {
    FixedFileInfo info;
    info.file_type = 6;
    info.file_os = value;
    const std::u16string expected = u"TAG_START_TEXTFileOS: 0x" +
                                    std::u16string(Format(u"%08x", value)) +
                                    u"L The file was designed for " + std::u16string(sentence);
    EXPECT_EQ(DecodedLines(info), expected) << value;
  }
}

TEST(VersionInfoDumperTest, FailuresGiveTheTitleAndNoVersionInformation) {
  const std::u16string with_end = std::u16string(kTitle) + std::u16string(kNoVersion) + u"\n";
  const std::u16string without_end = std::u16string(kTitle) + std::u16string(kNoVersion);
  const Bytes good = VersionInfoBlock(FixedFileInfo{});
  ResourceBuilder other;
  other.Add(ResourceKey::Id(10), ResourceKey::Id(1), 1033, good)
      .Add(ResourceKey::Id(16), ResourceKey::Id(2), 1033, good);
  Bytes data_outside = ImageWithVersionData(good);
  // The data entry of the only resource: its data RVA maps to no section, then past the file.
  const std::uint64_t data_entry = kResourceSectionRaw + 0x48;
  Bytes unmapped = data_outside;
  Store32(unmapped, data_entry, 0x9000);
  Store32(data_outside, data_entry + 4, 0x100000);
  Bytes key_without_end(40, 0);
  Store16(key_without_end, 2, 52);
  for (std::size_t at = 6; at < key_without_end.size(); at += 2) Store16(key_without_end, at, 'K');
  Bytes short_data = good;
  short_data.resize(60);  // the 52-byte value starts at 40 and would end at 92

  TempDir dir;
  struct Case {
    const char* what;
    std::string path;
    std::u16string text;
  };
  const Case cases[] = {
      {"no version resource",
       dir.Write("other.exe", ImageWithResources(other.Build(kResourceSectionRva).bytes).Build()),
       with_end},
      {"no resources", dir.Write("none.exe", ImageWithResources({}).DataDirectory(2, 0, 0).Build()),
       with_end},
      {"missing file", dir.File("missing.exe"), with_end},
      {"not an image", dir.Write("text.exe", std::string(300, 'x')), with_end},
      {"data past the end of the file", dir.Write("outside.exe", data_outside), with_end},
      {"data in no section", dir.Write("unmapped.exe", unmapped), with_end},
      {"empty data", dir.Write("empty.exe", ImageWithVersionData({})), with_end},
      {"value length 0",
       dir.Write("zero.exe", ImageWithVersionData(VersionInfoBlock(u"VS_VERSION_INFO", 0, good))),
       without_end},
      {"value past the data", dir.Write("short.exe", ImageWithVersionData(short_data)),
       without_end},
      {"key without its end", dir.Write("key.exe", ImageWithVersionData(key_without_end)),
       without_end},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(DumpFile(c.path), c.text) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
  }
}

TEST(VersionInfoDumperTest, ShortValueReadsTheBytesBehindItAndZeroPastTheData) {
  // wValueLength 8: the record is read whole, its first two fields from the value and the rest
  // from what follows inside the data (here 3.4 as dwFileVersionMS), zero past the data's end.
  Bytes value;
  Put32(value, 0xfeef04bd);
  Put32(value, 0x00010000);
  Put32(value, 0x00030004);
  const std::u16string text =
      DumpImage(ImageWithVersionData(VersionInfoBlock(u"VS_VERSION_INFO", 8, value)));
  EXPECT_EQ(text,
            u"TAG_START_TITLEFile Version Info:TAG_END_TITLE\n"
            u"TAG_START_TEXTSignature: 0xfeef04bdLTAG_END_TEXT\n"
            u"TAG_START_TEXTStrucVersion: 1.0TAG_END_TEXT\n"
            u"TAG_START_TEXTFile Version: 3.4.0.0TAG_END_TEXT\n"
            u"TAG_START_TEXTProduct Version: 0.0.0.0TAG_END_TEXT\n"
            u"TAG_START_TEXTFileType: 0x00000000L The file type is unknown to the "
            u"system.TAG_END_TEXT\n"
            u"TAG_START_TEXTFileOS: 0x00000000L The operating system for which the file was "
            u"designed is unknown to the system.TAG_END_TEXT\n");
}

TEST(VersionInfoDumperTest, ReadsTheFirstLanguageInStoredOrderUnderTheFirstMatches) {
  FixedFileInfo first;
  first.file_version_ms = 0x00070008;
  FixedFileInfo second;
  second.file_version_ms = 0x00090009;
  ResourceBuilder builder;
  builder.Add(ResourceKey::Id(16), ResourceKey::Id(2), 1033, VersionInfoBlock(second))
      .Add(ResourceKey::Id(16), ResourceKey::Id(1), 2052, VersionInfoBlock(first))
      .Add(ResourceKey::Id(16), ResourceKey::Id(1), 1033, VersionInfoBlock(second));
  const std::u16string text =
      DumpImage(ImageWithResources(builder.Build(kResourceSectionRva).bytes, false).Build());
  EXPECT_NE(text.find(u"File Version: 7.8.0.0TAG_END_TEXT\n"), std::u16string::npos)
      << testing::PrintToString(text);
}

// Opening a path again clears the text of the file before.
TEST(VersionInfoDumperTest, OpenClearsTheText) {
  TempDir dir;
  const std::u16string path =
      WidePath(dir.Write("v.exe", ImageWithVersionData(VersionInfoBlock(FixedFileInfo{}))));
  VersionInfoDumper dumper;
  dumper.Open(path.c_str());
  dumper.Dump();
  const std::u16string once(dumper.Text());
  EXPECT_TRUE(dumper.Open(path.c_str()));
  EXPECT_EQ(dumper.Text(), u"");
  dumper.Dump();
  EXPECT_EQ(dumper.Text(), once);
}

}  // namespace
}  // namespace tarvil::test
