// The version text: the fixed version lines and the decoding tables read from a block in memory,
// the lookup of the block, and the dumper's texts for files without one.
#include "resources/version_info_dumper.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pe/resource_loader.h"
#include "pe/version_info.h"
#include "tests/support/resource_builder.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

constexpr std::u16string_view kTitle = u"TAG_START_TITLEFile Version Info:TAG_END_TITLE\n";
constexpr std::u16string_view kNoVersion = u"TAG_START_TEXTNo Version Information!TAG_END_TEXT";

// The text of the version data `data`, held in an allocation of exactly its size.
std::u16string ReadBlock(const Bytes& data) {
  const std::vector<std::uint8_t> exact(data.begin(), data.end());
  const platform::VersionBlock block =
      platform::VersionBlock::FromView(platform::ByteView(exact.data(), exact.size()));
  ReportText report;
  AppendVersionInformation(report, &block);
  return std::u16string(report.View());
}

std::u16string ReadFixedInfo(const FixedFileInfo& info) {
  return ReadBlock(VersionInfoBlock(info));
}

std::u16string DumpFile(const std::string& path) {
  VersionInfoDumper dumper;
  const std::u16string wide = WidePath(path);
  dumper.Open(wide.c_str());
  dumper.Dump();
  return std::u16string(dumper.Text());
}

Bytes ImageWithVersionData(const Bytes& version_data) {
  ResourceBuilder builder;
  builder.Add(ResourceKey::Id(16), ResourceKey::Id(1), 1033, version_data);
  return ImageWithResources(builder.Build(kResourceSectionRva).bytes).Build();
}

// The lines after the title, signature, structure and the two versions.
std::u16string DecodedLines(const FixedFileInfo& info) {
  const std::u16string text = ReadFixedInfo(info);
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
      ReadFixedInfo(info),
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

// One case per kind of row: a type row after a value without one (6), a type whose line takes
// its subtype's row from each subtype table, a subtype without a row, a type without a row, OS
// rows (whose line shows the whole value, 0x00020000 with its odd line end) and an OS value
// made of two listed parts without a row of its own, and flag rows, which come in table order
// (0x10 before 0x02), whatever the mask says, with a bit without a row. Unlisted values are 6
// for the type and 0x00050000 for the OS: they give no line.
const DecodeCase kDecodeCases[] = {
    {"a type row after a gap", 7, 0, 0x00050000, 0, 0x3f,
     u"TAG_START_TEXTFileType: 0x00000007L The file contains a static-link library.TAG_END_TEXT\n"},
    {"a driver subtype row", 3, 1, 0x00050000, 0, 0x3f,
     u"TAG_START_TEXTFileType: 0x00000003L The file contains a device driver, The file contains "
     u"a printer driver.TAG_END_TEXT\n"},
    {"a font subtype row", 4, 3, 0x00050000, 0, 0x3f,
     u"TAG_START_TEXTFileType: 0x00000004L The file contains a font,The file contains a TrueType "
     u"font.TAG_END_TEXT\n"},
    {"a subtype without a row ends the line", 3, 11, 0x00000004, 0, 0x3f,
     u"TAG_START_TEXTFileType: 0x00000003L The file contains a device driver, TAG_END_TEXT\n"
     u"TAG_START_TEXTFileOS: 0x00000004L The file was designed for 32-bit Windows.TAG_END_TEXT\n"},
    {"a type without a row", 6, 0, 0x00040000, 0, 0x3f,
     u"TAG_START_TEXTFileOS: 0x00040000L The file was designed for Windows NT.TAG_END_TEXT\n"},
    {"an OS row with its odd line end", 6, 0, 0x00020000, 0, 0x3f,
     u"TAG_START_TEXTFileOS: 0x00020000L The file was designed for 16-bit OS/2.\n "},
    {"an OS of two listed parts without a row", 6, 0, 0x00040001, 0, 0x3f, u""},
    {"flags in table order, unmasked, with a bit without a row", 6, 0, 0x00050000, 0x52, 0,
     u"TAG_START_TEXTFileFlags: 0x00000052L The file's version structure was created "
     u"dynamically.TAG_END_TEXT\n"
     u"TAG_START_TEXTFileFlags: 0x00000052L The file is a development version, not a "
     u"commercially released product.TAG_END_TEXT\n"},
};

INSTANTIATE_TEST_SUITE_P(Tables, VersionDecodingTest, testing::ValuesIn(kDecodeCases));

// A file whose version resource cannot be found or read whole has no block: the title and the
// line, with its line end.
TEST(VersionInfoDumperTest, AFileWithoutAWholeVersionResourceGivesNoVersionInformation) {
  const std::u16string with_end = std::u16string(kTitle) + std::u16string(kNoVersion) + u"\n";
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

  TempDir dir;
  struct Case {
    const char* what;
    std::string path;
  };
  const Case cases[] = {
      {"no version resource",
       dir.Write("other.exe", ImageWithResources(other.Build(kResourceSectionRva).bytes).Build())},
      {"no resources",
       dir.Write("none.exe", ImageWithResources({}).DataDirectory(2, 0, 0).Build())},
      {"missing file", dir.File("missing.exe")},
      {"not an image", dir.Write("text.exe", std::string(300, 'x'))},
      {"data past the end of the file", dir.Write("outside.exe", data_outside)},
      {"data in no section", dir.Write("unmapped.exe", unmapped)},
      {"empty data", dir.Write("empty.exe", ImageWithVersionData({}))},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(DumpFile(c.path), with_end) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
  }
}

// A block without a root value gives the title and the line, without a line end.
TEST(VersionInfoDumperTest, ABlockWithoutARootValueGivesNoVersionInformation) {
  const std::u16string without_end = std::u16string(kTitle) + std::u16string(kNoVersion);
  const Bytes good = VersionInfoBlock(FixedFileInfo{});
  Bytes key_without_end(40, 0);
  Store16(key_without_end, 2, 52);
  for (std::size_t at = 6; at < key_without_end.size(); at += 2) Store16(key_without_end, at, 'K');
  Bytes short_data = good;
  short_data.resize(60);  // the 52-byte value starts at 40 and would end at 92
  const struct {
    const char* what;
    Bytes data;
  } cases[] = {
      {"value length 0", VersionInfoBlock(u"VS_VERSION_INFO", 0, good)},
      {"value past the data", short_data},
      {"key without its end", key_without_end},
      {"no data", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadBlock(c.data), without_end) << c.what;
  ReportText report;
  AppendVersionInformation(report, nullptr);
  EXPECT_EQ(report.View(), std::u16string(kTitle) + std::u16string(kNoVersion) + u"\n");
}

TEST(VersionInfoDumperTest, ShortValueReadsTheBytesBehindItAndZeroPastTheData) {
  // wValueLength 8: the record is read whole, its first two fields from the value and the rest
  // from what follows inside the data (here 3.4 as dwFileVersionMS), zero past the data's end.
  Bytes value;
  Put32(value, 0xfeef04bd);
  Put32(value, 0x00010000);
  Put32(value, 0x00030004);
  const std::u16string text = ReadBlock(VersionInfoBlock(u"VS_VERSION_INFO", 8, value));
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

// The version library's lookup, on the image in memory.
TEST(VersionInfoDumperTest, ReadsTheFirstLanguageInStoredOrderUnderTheFirstMatches) {
  FixedFileInfo first;
  first.file_version_ms = 0x00070008;
  FixedFileInfo second;
  second.file_version_ms = 0x00090009;
  ResourceBuilder builder;
  builder.Add(ResourceKey::Id(16), ResourceKey::Id(2), 1033, VersionInfoBlock(second))
      .Add(ResourceKey::Id(16), ResourceKey::Id(1), 2052, VersionInfoBlock(first))
      .Add(ResourceKey::Id(16), ResourceKey::Id(1), 1033, VersionInfoBlock(second));
  const Bytes image = ImageWithResources(builder.Build(kResourceSectionRva).bytes, false).Build();
  const std::optional<platform::DataFileModule> module =
      platform::DataFileModule::FromView(platform::ByteView(image.data(), image.size()));
  ASSERT_TRUE(module.has_value());
  const std::optional<platform::ByteView> data = platform::FindVersionResource(*module);
  ASSERT_TRUE(data.has_value());
  const platform::VersionBlock block = platform::VersionBlock::FromView(*data);
  ReportText report;
  AppendVersionInformation(report, &block);
  const std::u16string text(report.View());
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
