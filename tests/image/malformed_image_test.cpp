// The three image dumps on cut and hostile files: no crash, no read outside the file.
#include <gtest/gtest.h>

#include <vector>

#include "pe/image_help.h"
#include "pe/pe_layout.h"
#include "tests/support/image_dumps.h"

namespace tarvil::test {
namespace {

// The three texts of bytes that are no image: the titles and "Not Found" alone.
void DumpBytes(const Bytes& bytes) {
  const ImageDumps dumps = ReadImage(bytes);
  platform::LOADED_IMAGE image;
  if (!platform::LoadFromView(platform::ByteView(bytes.data(), bytes.size()), image)) {
    EXPECT_EQ(dumps.header + dumps.sections + dumps.load_config,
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
        const TempDir dir;
        const ImageDumps dumps = DumpFile(dir.Write("cut.exe", cut));
        EXPECT_EQ(CountOf(dumps.sections, "TAG_START_BOLDSection Name: "),
                  headers->file_header.NumberOfSections);
        EXPECT_EQ(dumps.errors, "");
      }
    }
  }
}

}  // namespace
}  // namespace tarvil::test
