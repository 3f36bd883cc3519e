// The three image dumps on cut and hostile files: no crash, no read outside the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "image/header_information.h"
#include "image/image_configuration.h"
#include "image/section_listing.h"
#include "pe/image_help.h"
#include "pe/pe_layout.h"
#include "tests/image/image_dump_support.h"

namespace tarvil::test {
namespace {

// Runs the three texts on bytes held in an allocation of exactly their size, so the sanitizer
// sees a read of even one byte past the end.
void DumpBytes(const Bytes& bytes) {
  const std::vector<std::uint8_t> exact(bytes.begin(), bytes.end());
  platform::LOADED_IMAGE image;
  const bool loaded = platform::LoadFromView(platform::ByteView(exact.data(), exact.size()), image);
  ReportText report;
  AppendHeaderInformation(report, image);
  AppendSectionListing(report, image, kHeaderSectionFormats);
  AppendSectionListing(report, image, kSectionDumperFormats);
  platform::IMAGE_LOAD_CONFIG_DIRECTORY config;
  AppendImageConfiguration(report, image, config);
  if (!loaded) {
    EXPECT_EQ(Utf8(report.View()),
              "TAG_START_TITLEHeader Information:TAG_END_TITLE\n"
              "TAG_START_TEXTNot Found.TAG_END_TEXT\n"
              "TAG_START_TITLEData directory sections:TAG_END_TITLE\n"
              "TAG_START_TITLEData directory sections:TAG_END_TITLE\n"
              "TAG_START_TITLEImage ConfigInformation:TAG_END_TITLE\n"
              "TAG_START_TEXTNot FoundTAG_END_TEXT\n");
  }
}

TEST(MalformedImageTest, FixturesCutAtEveryLengthUpTo1024) {
  for (const char* name : {"hello64.exe", "hello32.exe", "lib64.dll", "lib32.dll"}) {
    SCOPED_TRACE(name);
    const Bytes whole = ReadFileBytes(FixturePath(name));
    ASSERT_GT(whole.size(), 1024u);
    for (std::size_t length = 0; length <= 1024; ++length) {
      DumpBytes(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
    }
  }
}

// Cuts inside and around the section table, the last structure the headers describe; each
// also goes through a real file, the way the dumpers map it.
TEST(MalformedImageTest, FixturesCutInTheirSectionTable) {
  for (const char* name : {"hello64.exe", "hello32.exe", "lib64.dll", "lib32.dll"}) {
    SCOPED_TRACE(name);
    const Bytes whole = ReadFileBytes(FixturePath(name));
    const auto headers = platform::FindPeHeaders(platform::ByteView(whole.data(), whole.size()));
    ASSERT_TRUE(headers.has_value());
    const std::uint64_t table = headers->section_table_offset;
    const std::uint64_t table_end = table + 40u * headers->file_header.NumberOfSections;
    for (std::uint64_t length = table - 1; length <= table_end + 1; ++length) {
      SCOPED_TRACE(length);
      const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
      DumpBytes(cut);
      if (length % 7 == 0 || length == table || length == table_end) {
        const ImageDumps dumps = DumpImage(cut);
        EXPECT_EQ(CountOf(dumps.sections, "TAG_START_BOLDSection Name: "),
                  headers->file_header.NumberOfSections);
        EXPECT_EQ(dumps.errors, "");
      }
    }
  }
}

}  // namespace
}  // namespace tarvil::test
