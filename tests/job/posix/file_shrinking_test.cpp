// The dumpers on a file that shrinks between their Open and their text operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "image/header_dumper.h"
#include "image/image_config_dumper.h"
#include "image/import_dumper.h"
#include "image/section_dumper.h"
#include "platform/code_page.h"
#include "resources/resource_dumper.h"
#include "resources/version_info_dumper.h"
#include "tests/support/import_table_builder.h"
#include "tests/support/load_config_builder.h"
#include "tests/support/pe_image_builder.h"
#include "tests/support/resource_builder.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

// The headers fill the start of the file; everything the dumps read beyond them (load
// configuration, imports, resources with a version block) lies from 32 KiB on, so the cut
// below leaves the headers and takes every table.
constexpr std::uint64_t kCut = 0x1000;

Bytes ImageWithTablesFarBehindTheHeaders() {
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  LoadConfigValues values;
  values.TimeDateStamp = 0x11223344;
  values.SecurityCookie = 0x5566;
  SectionSpec rdata;
  rdata.name = ".rdata";
  rdata.virtual_address = 0x2000;
  rdata.raw_pointer = 0x8000;
  rdata.characteristics = 0x40000040;
  rdata.data = LoadConfigRecord(true, values);
  image.AddTable(10, rdata);

  ImportTableBuilder imports(0x3000, true);
  imports.AddDll({.name = "kernel32.dll",
                  .functions = {ImportThunk::ByName("ExitProcess", 7), ImportThunk::ByOrdinal(9)}});
  SectionSpec idata = imports.Section();
  idata.virtual_address = 0x3000;
  idata.raw_pointer = 0xA000;
  image.AddTable(1, idata, imports.DirectorySize());

  FixedFileInfo version;
  version.file_version_ms = 0x00010002;
  version.file_version_ls = 0x00030004;
  ResourceBuilder resources;
  resources.Add(ResourceKey::Id(16), ResourceKey::Id(1), 0x0409, VersionInfoBlock(version));
  resources.Add(ResourceKey::Id(10), ResourceKey::Name(u"DATA"), 0x0409, Bytes{1, 2, 3});
  SectionSpec rsrc;
  rsrc.name = ".rsrc";
  rsrc.virtual_address = 0x4000;
  rsrc.raw_pointer = 0xC000;
  rsrc.characteristics = 0x40000040;
  rsrc.data = resources.Build(0x4000).bytes;
  image.AddTable(2, rsrc);

  return image.Build();
}

// What every dumper of the report wrote.
struct DumperTexts {
  std::u16string header;
  std::u16string image_config;
  std::u16string sections;
  std::u16string imports;
  std::u16string version;
  std::u16string resources;
};

// Opens every dumper on `path`, runs `between` (which may shrink the file), then runs each
// text operation, as the report job does.
DumperTexts DumpAll(const std::string& path, const std::function<void()>& between) {
  const std::u16string wide = WidePath(path);
  HeaderDumper header;
  ImageConfigDumper image_config;
  SectionDumper sections;
  ImportDumper imports;
  VersionInfoDumper version;
  resource_dumper.Reset();
  testing::internal::CaptureStderr();
  (void)version.Open(wide.c_str());
  (void)header.Open(wide.c_str());
  (void)image_config.Open(wide.c_str());
  (void)imports.Open(wide.c_str());
  (void)sections.Open(wide.c_str());
  (void)resource_dumper.Open(wide.c_str());
  between();
  DumperTexts texts;
  version.Dump();
  texts.version = version.Text();
  header.DumpHeader();
  header.DumpSections();
  texts.header = header.Text();
  image_config.Dump();
  texts.image_config = image_config.Text();
  texts.imports = imports.Dump();
  sections.Dump();
  texts.sections = sections.Text();
  (void)resource_dumper.GetRCData();
  texts.resources = resource_dumper.Text();
  (void)testing::internal::GetCapturedStderr();
  resource_dumper.Reset();
  return texts;
}

std::string Utf8(std::u16string_view text) {
  return platform::WideCharToMultiByte(platform::CP_ACP, text);
}

TEST(FileShrinkingTest, DumpsReadWhatIsLeftAndZerosWhereTheFileWas) {
  const TempDir dir;
  const Bytes image = ImageWithTablesFarBehindTheHeaders();
  ASSERT_GT(image.size(), 0xC000u);
  const std::string path = dir.Write("shrinking.exe", image);

  const DumperTexts whole = DumpAll(path, [] {});
  const DumperTexts shrunk = DumpAll(path, [&] { std::filesystem::resize_file(path, kCut); });

  // The dumpers that mapped the image in Open read zeros past the new end: the same as a file
  // of the old size whose tail is zero.
  Bytes zero_tail = image;
  std::fill(zero_tail.begin() + kCut, zero_tail.end(), std::uint8_t{0});
  const DumperTexts zeros = DumpAll(dir.Write("zero_tail.exe", zero_tail), [] {});
  EXPECT_EQ(Utf8(shrunk.header), Utf8(zeros.header));
  EXPECT_EQ(Utf8(shrunk.image_config), Utf8(zeros.image_config));
  EXPECT_EQ(Utf8(shrunk.sections), Utf8(zeros.sections));

  // The others open the file in their text operation and see it as it is by then.
  Bytes cut = image;
  cut.resize(kCut);
  const DumperTexts short_file = DumpAll(dir.Write("cut.exe", cut), [] {});
  EXPECT_EQ(Utf8(shrunk.imports), Utf8(short_file.imports));
  EXPECT_EQ(Utf8(shrunk.version), Utf8(short_file.version));
  EXPECT_EQ(Utf8(shrunk.resources), Utf8(short_file.resources));

  // The cut took every table, so the texts must have changed where those tables were shown.
  EXPECT_NE(Utf8(whole.image_config), Utf8(shrunk.image_config));
  EXPECT_NE(Utf8(whole.imports), Utf8(shrunk.imports));
  EXPECT_NE(Utf8(whole.version), Utf8(shrunk.version));
  EXPECT_NE(Utf8(whole.resources), Utf8(shrunk.resources));
  EXPECT_EQ(Utf8(whole.header), Utf8(shrunk.header));
}

}  // namespace
}  // namespace tarvil::test
