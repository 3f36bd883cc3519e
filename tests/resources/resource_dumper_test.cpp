// ResourceDumper: the listing, its failures, first-match lookups and hostile directories.
#include "resources/resource_dumper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "job/contract/buffer_limits.h"
#include "job/contract/text_format.h"
#include "pe/resource_loader.h"
#include "tests/support/resource_builder.h"
#include "tests/support/system_facts.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

constexpr std::u16string_view kTitle = u"TAG_START_TITLEResource Information:TAG_END_TITLE\n";

struct Listing {
  std::u16string text;
  std::string messages;
  int result = -1;
};

Listing ListResources(const std::string& path) {
  resource_dumper.Reset();
  testing::internal::CaptureStderr();
  const std::u16string wide = WidePath(path);
  resource_dumper.Open(wide.c_str());
  Listing listing;
  listing.result = resource_dumper.GetRCData();
  listing.messages = testing::internal::GetCapturedStderr();
  listing.text = std::u16string(resource_dumper.Text());
  return listing;
}

// The listing of `image` read from memory (held in an allocation of exactly its size), as
// GetRCData lists a file it has loaded: result 1 when the bytes load as an image, else 0.
Listing ListImage(const Bytes& image) {
  const std::vector<std::uint8_t> exact(image.begin(), image.end());
  resource_dumper.Reset();
  testing::internal::CaptureStderr();
  const std::optional<platform::DataFileModule> module =
      platform::DataFileModule::FromView(platform::ByteView(exact.data(), exact.size()));
  if (module) resource_dumper.ListModule(*module);
  Listing listing;
  listing.result = module ? 1 : 0;
  listing.messages = testing::internal::GetCapturedStderr();
  listing.text = std::u16string(resource_dumper.Text());
  return listing;
}

std::u16string TypeLine(std::uint16_t id) {
  return Format(u"TAG_START_BOLDTypes: %uTAG_END_BOLD\n", id);
}
std::u16string TypeLine(std::u16string_view name) {
  return Format(u"TAG_START_BOLDTypes: %sTAG_END_BOLD\n", name);
}
std::u16string NameLine(std::uint16_t id) {
  return Format(u"TAG_START_TEXTName: %uTAG_END_TEXT\n", id);
}
std::u16string NameLine(std::u16string_view name) {
  return Format(u"TAG_START_TEXTName: %sTAG_END_TEXT\n", name);
}
std::u16string LanguageLine(std::uint16_t language, std::uint64_t handle, std::uint32_t size) {
  return Format(
      u"TAG_START_TEXTLanguage: %uTAG_END_TEXTTAG_START_TEXTResInfo: %lxTAG_END_TEXT"
      u"TAG_START_TEXTSize: %luTAG_END_TEXT\n",
      language, handle, size);
}

// The handle of a data entry that lies at `offset` inside the standard resource section.
std::uint64_t HandleAt(std::uint32_t offset) { return kResourceSectionRaw + offset; }

TEST(ResourceDumperTest, ListsTypesNamesAndLanguagesInStoredOrder) {
  // The ID name 65535 is stored before the string name under type 10: the order is kept.
  ResourceBuilder builder;
  builder.Add(ResourceKey::Name(u"GREETING"), ResourceKey::Name(u"HELLO"), 1033, Bytes(27, 'a'))
      .Add(ResourceKey::Id(16), ResourceKey::Id(1), 1033, VersionInfoBlock(FixedFileInfo{}))
      .Add(ResourceKey::Id(10), ResourceKey::Id(0xFFFF), 0, Bytes(5, 'b'))
      .Add(ResourceKey::Id(10), ResourceKey::Id(0xFFFF), 1031, Bytes(6, 'c'))
      .Add(ResourceKey::Id(10), ResourceKey::Name(u"RAW"), 1036, Bytes(7, 'd'));
  const ResourceSection section = builder.Build(kResourceSectionRva);
  for (const bool pe32_plus : {true, false}) {
    const Listing listing = ListImage(ImageWithResources(section.bytes, pe32_plus).Build());
    const auto& entries = section.data_entry_offsets;
    std::u16string expected(kTitle);
    expected +=
        TypeLine(u"GREETING") + NameLine(u"HELLO") + LanguageLine(1033, HandleAt(entries[0]), 27);
    expected += TypeLine(16) + NameLine(1) + LanguageLine(1033, HandleAt(entries[1]), 92);
    expected += TypeLine(10) + NameLine(0xFFFF) + LanguageLine(0, HandleAt(entries[2]), 5) +
                LanguageLine(1031, HandleAt(entries[3]), 6) + NameLine(u"RAW") +
                LanguageLine(1036, HandleAt(entries[4]), 7);
    EXPECT_EQ(listing.text, expected) << "PE32+: " << pe32_plus;
    EXPECT_EQ(listing.result, 1);
    EXPECT_EQ(listing.messages, "");
  }
  // Spot-check the formatting against literal text: 65535, language 0 and a lowercase handle.
  const Listing listing = ListImage(ImageWithResources(section.bytes).Build());
  EXPECT_NE(listing.text.find(u"TAG_START_TEXTName: 65535TAG_END_TEXT\n"
                              u"TAG_START_TEXTLanguage: 0TAG_END_TEXTTAG_START_TEXTResInfo: "),
            std::u16string::npos);
}

TEST(ResourceDumperTest, VersionResourceAloneGivesFourLines) {
  ResourceBuilder builder;
  builder.Add(ResourceKey::Id(16), ResourceKey::Id(1), 1033, VersionInfoBlock(FixedFileInfo{}));
  const ResourceSection section = builder.Build(kResourceSectionRva);
  ASSERT_EQ(section.data_entry_offsets[0], 0x48u);
  const Listing listing = ListImage(ImageWithResources(section.bytes).Build());
  EXPECT_EQ(listing.text,
            u"TAG_START_TITLEResource Information:TAG_END_TITLE\n"
            u"TAG_START_BOLDTypes: 16TAG_END_BOLD\n"
            u"TAG_START_TEXTName: 1TAG_END_TEXT\n"
            u"TAG_START_TEXTLanguage: 1033TAG_END_TEXTTAG_START_TEXTResInfo: 448TAG_END_TEXT"
            u"TAG_START_TEXTSize: 92TAG_END_TEXT\n");
}

TEST(ResourceDumperTest, ImageWithoutResourcesGivesTheTitleAlone) {
  const Bytes section = ResourceBuilder()
                            .Add(ResourceKey::Id(10), ResourceKey::Id(1), 0, Bytes(4, 1))
                            .Build(kResourceSectionRva)
                            .bytes;
  struct Case {
    const char* what;
    PeImageBuilder image;
  };
  std::vector<Case> cases;
  cases.push_back({"no data directory", ImageWithResources(section).DataDirectory(2, 0, 0)});
  cases.push_back({"size 0", ImageWithResources(section).DataDirectory(2, kResourceSectionRva, 0)});
  cases.push_back({"address 0", ImageWithResources(section).DataDirectory(2, 0, 0x100)});
  cases.push_back({"in no section", ImageWithResources(section).DataDirectory(2, 0x9000, 0x100)});
  cases.push_back({"root past the end of the file",
                   ImageWithResources(section).TruncateAt(kResourceSectionRaw + 8)});
  for (const Case& c : cases) {
    const Listing listing = ListImage(c.image.Build());
    EXPECT_EQ(listing.text, kTitle) << c.what;
    EXPECT_EQ(listing.result, 1) << c.what;
    EXPECT_EQ(listing.messages, "") << c.what;
  }
}

TEST(ResourceDumperTest, LoadFailuresShowTheirMessageAndLeaveNoText) {
  TempDir dir;
  const std::string not_image = dir.Write("notes.txt", std::string(200, 'x'));
  const std::string empty = dir.Write("empty.exe", std::string());
  Bytes no_pe = ImageWithResources({}).Build();
  no_pe[0x80] = 'X';
  const std::string bad_signature = dir.Write("bad.exe", no_pe);
  const std::string missing = dir.File("missing.exe");
  // A file where a directory of the path should be.
  const std::string no_directory = not_image + "/missing.exe";
  const std::string bad_exe =
      "ERROR: Try to use the 64 bit version of Tarvil to get resources from a 64 bit file\n";
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {not_image, bad_exe},
      {empty, bad_exe},
      {bad_signature, bad_exe},
      {missing, "ERROR: GetRCData::Error Loading " + missing + ", code: 2\n"},
      {no_directory, "ERROR: GetRCData::Error Loading " + no_directory + ", code: 3\n"},
      {dir.Path(), "ERROR: GetRCData::Error Loading " + dir.Path() + ", code: 5\n"},
  };
  for (const Case& c : cases) {
    const Listing listing = ListResources(c.path);
    EXPECT_EQ(listing.messages, c.message) << c.path;
    EXPECT_EQ(listing.text, u"") << c.path;
    EXPECT_EQ(listing.result, 0) << c.path;
  }
}

TEST(ResourceDumperTest, UnreadableFileGivesAccessDenied) {
  if (kOnWindows) GTEST_SKIP() << "needs Linux: Windows reads a file whatever its mode bits";
  if (RunsAsRoot()) GTEST_SKIP() << "root reads files without read permission";
  TempDir dir;
  const std::string path = dir.Write("locked.exe", ImageWithResources({}).Build());
  std::filesystem::permissions(path, std::filesystem::perms::none);
  const Listing listing = ListResources(path);
  EXPECT_EQ(listing.messages, "ERROR: GetRCData::Error Loading " + path + ", code: 5\n");
  EXPECT_EQ(listing.text, u"");
}

TEST(ResourceDumperTest, LookupsTakeTheFirstMatchAtEveryLevel) {
  // Root: type 10 twice. The first holds name 1 with language 1033; the second holds name 1
  // with 1033 and 1031, and name 2. Lookups from the second subtree find the first type's name
  // 1, so its 1033 shows the first subtree's handle and its 1031 none; name 2 is found nowhere.
  Bytes section;
  PutResourceDirectory(section, 0x000, 0, 2);
  PutResourceEntry(section, 0x000, 0, 10, kResourceSubdirectory | 0x020);
  PutResourceEntry(section, 0x000, 1, 10, kResourceSubdirectory | 0x040);
  PutResourceDirectory(section, 0x020, 0, 1);
  PutResourceEntry(section, 0x020, 0, 1, kResourceSubdirectory | 0x068);
  PutResourceDirectory(section, 0x040, 0, 2);
  PutResourceEntry(section, 0x040, 0, 1, kResourceSubdirectory | 0x080);
  PutResourceEntry(section, 0x040, 1, 2, kResourceSubdirectory | 0x0C0);
  PutResourceDirectory(section, 0x068, 0, 1);
  PutResourceEntry(section, 0x068, 0, 1033, 0x100);
  // Language 1033 twice in one directory: the first one wins for both.
  PutResourceDirectory(section, 0x080, 0, 3);
  PutResourceEntry(section, 0x080, 0, 1033, 0x110);
  PutResourceEntry(section, 0x080, 1, 1031, 0x120);
  PutResourceEntry(section, 0x080, 2, 1033, 0x130);
  PutResourceDirectory(section, 0x0C0, 0, 1);
  PutResourceEntry(section, 0x0C0, 0, 1033, 0x140);
  for (std::uint32_t i = 0; i < 5; ++i) {
    PutResourceDataEntry(section, 0x100 + 0x10 * i, kResourceSectionRva + 0x200, 10 + i);
  }
  section.resize(0x210, 0);
  const Listing listing = ListImage(ImageWithResources(section).Build());
  EXPECT_EQ(listing.text, std::u16string(kTitle) + TypeLine(10) + NameLine(1) +
                              LanguageLine(1033, HandleAt(0x100), 10) + TypeLine(10) + NameLine(1) +
                              LanguageLine(1033, HandleAt(0x100), 10) + LanguageLine(1031, 0, 0) +
                              LanguageLine(1033, HandleAt(0x100), 10) + NameLine(2) +
                              LanguageLine(1033, 0, 0));
}

// Large directories are searched through an index, small ones entry by entry: both must give
// the first match, for names (strings and ids mixed, unsorted) and for languages.
class FirstMatchInDirectoryOfSize : public testing::TestWithParam<std::uint32_t> {};

TEST_P(FirstMatchInDirectoryOfSize, DuplicateNamesShowTheFirstEntrysResource) {
  const std::uint32_t count = GetParam();
  const ResourceKey keys[] = {ResourceKey::Name(u"Na"), ResourceKey::Name(u"Nb"),
                              ResourceKey::Id(7), ResourceKey::Id(8), ResourceKey::Name(u"Nc")};
  const std::uint32_t names = 0x20;
  const std::uint32_t languages = names + 16 + 8 * count;  // one 24-byte directory per name
  const std::uint32_t strings = languages + 24 * count;
  const std::uint32_t data_entries = strings + 0x20;
  Bytes section;
  PutResourceDirectory(section, 0, 0, 1);
  PutResourceEntry(section, 0, 0, 5, kResourceSubdirectory | names);
  PutResourceDirectory(section, names, 0, static_cast<std::uint16_t>(count));
  PutResourceName(section, strings, u"Na");
  PutResourceName(section, strings + 8, u"Nb");
  PutResourceName(section, strings + 16, u"Nc");
  const std::uint32_t string_at[] = {strings, strings + 8, 0, 0, strings + 16};
  for (std::uint32_t i = 0; i < count; ++i) {
    const ResourceKey& key = keys[i % 5];
    PutResourceEntry(section, names, i,
                     key.is_name ? kResourceNameIsString | string_at[i % 5] : key.id,
                     kResourceSubdirectory | (languages + 24 * i));
    PutResourceDirectory(section, languages + 24 * i, 0, 1);
    PutResourceEntry(section, languages + 24 * i, 0, 1033, data_entries + 16 * i);
    PutResourceDataEntry(section, data_entries + 16 * i, kResourceSectionRva, 10 + i);
  }
  const Listing listing = ListImage(ImageWithResources(section).Build());
  std::u16string expected = std::u16string(kTitle) + TypeLine(5);
  for (std::uint32_t i = 0; i < count; ++i) {
    const ResourceKey& key = keys[i % 5];
    expected += key.is_name ? NameLine(key.name) : NameLine(key.id);
    expected += LanguageLine(1033, HandleAt(data_entries + 16 * (i % 5)), 10 + i % 5);
  }
  EXPECT_TRUE(listing.text == expected) << "the listing differs";
}

TEST_P(FirstMatchInDirectoryOfSize, DuplicateLanguagesShowTheFirstEntrysResource) {
  const std::uint32_t count = GetParam();
  const std::uint32_t languages = 0x40;
  const std::uint32_t data_entries = languages + 16 + 8 * count;
  Bytes section;
  PutResourceDirectory(section, 0x00, 0, 1);
  PutResourceEntry(section, 0x00, 0, 5, kResourceSubdirectory | 0x20);
  PutResourceDirectory(section, 0x20, 0, 1);
  PutResourceEntry(section, 0x20, 0, 1, kResourceSubdirectory | languages);
  PutResourceDirectory(section, languages, 0, static_cast<std::uint16_t>(count));
  for (std::uint32_t i = 0; i < count; ++i) {
    PutResourceEntry(section, languages, i, 1000 + i % 5, data_entries + 16 * i);
    PutResourceDataEntry(section, data_entries + 16 * i, kResourceSectionRva, 10 + i);
  }
  const Listing listing = ListImage(ImageWithResources(section).Build());
  std::u16string expected = std::u16string(kTitle) + TypeLine(5) + NameLine(1);
  for (std::uint32_t i = 0; i < count; ++i) {
    expected += LanguageLine(static_cast<std::uint16_t>(1000 + i % 5),
                             HandleAt(data_entries + 16 * (i % 5)), 10 + i % 5);
  }
  EXPECT_TRUE(listing.text == expected) << "the listing differs";
}

INSTANTIATE_TEST_SUITE_P(Sizes, FirstMatchInDirectoryOfSize, testing::Values(12u, 300u));

TEST(ResourceDumperTest, SelfReferencingDirectoriesAreNotEnteredAgain) {
  const Listing listing = ListImage(ImageWithResources(SelfReferencingResources()).Build());
  EXPECT_EQ(listing.text, std::u16string(kTitle) + TypeLine(3) + TypeLine(4) + NameLine(1) +
                              NameLine(2) + NameLine(3) + LanguageLine(1033, 0, 0) +
                              LanguageLine(1031, HandleAt(0xC0), 4));
  EXPECT_EQ(listing.messages, "");
}

TEST(ResourceDumperTest, EntriesOutsideTheFileListWhatCanBeRead) {
  Bytes section;
  // Root: three types; the directory claims more entries than the file holds (cut below).
  PutResourceDirectory(section, 0x00, 1, 40000);
  PutResourceEntry(section, 0x00, 0, kResourceNameIsString | 0x7FFFFF00,
                   kResourceSubdirectory | 0x40);  // name outside: an empty string
  PutResourceEntry(section, 0x00, 1, 7, kResourceSubdirectory | 0x7FFFFFF0);  // outside
  PutResourceEntry(section, 0x00, 2, 8, 0x7FFFFFF0);  // a data entry at type level
  PutResourceDirectory(section, 0x40, 0, 2);
  PutResourceEntry(section, 0x40, 0, 1, kResourceSubdirectory | 0x60);
  PutResourceEntry(section, 0x40, 1, 2, kResourceSubdirectory | 0x7FFFFFF0);
  PutResourceDirectory(section, 0x60, 0, 3);
  PutResourceEntry(section, 0x60, 0, 1033, 0x7FFFFFF0);  // data entry outside the file
  PutResourceEntry(section, 0x60, 1, 1031, 0x90);        // data outside the file, size shown
  PutResourceEntry(section, 0x60, 2, 1036, 0xA0);        // data entry cut by the file's end
  PutResourceDataEntry(section, 0x90, 0x7FFFFFF0, 0x12345);
  section.resize(0xA8, 0);
  const Bytes image =
      ImageWithResources(section).TruncateAt(kResourceSectionRaw + section.size()).Build();
  // The root claims 40001 entries; the file's end leaves 0x98 / 8 = 19 of them, of which the
  // three above and then 16 more that read from the subdirectories' bytes.
  const Listing listing = ListImage(image);
  const std::u16string head = std::u16string(kTitle) + TypeLine(u"") + NameLine(1) +
                              LanguageLine(1033, 0, 0) +
                              LanguageLine(1031, HandleAt(0x90), 0x12345) +
                              LanguageLine(1036, 0, 0) + NameLine(2) + TypeLine(7) + TypeLine(8);
  EXPECT_EQ(listing.text.substr(0, head.size()), head);
  EXPECT_EQ(listing.messages, "");
}

TEST(ResourceDumperTest, AtMost65536EntriesAreReadFromOneDirectory) {
  // The root claims 131070 entries and the file holds 70000 of them.
  Bytes section;
  PutResourceDirectory(section, 0, 0xFFFF, 0xFFFF);
  for (std::uint32_t i = 0; i < 70000; ++i) PutResourceEntry(section, 0, i, 9, 0);
  const Listing listing = ListImage(ImageWithResources(section).Build());
  std::u16string expected(kTitle);
  for (std::uint32_t i = 0; i < 65536; ++i) expected += TypeLine(9);
  EXPECT_TRUE(listing.text == expected) << listing.text.size();
}

TEST(ResourceDumperTest, NameRunningPastTheEndOfTheFileIsClipped) {
  Bytes section;
  PutResourceDirectory(section, 0x00, 1, 0);
  PutResourceEntry(section, 0x00, 0, kResourceNameIsString | 0x18, 0);
  Store16(section, 0x18, 0xFFFF);  // claims 65535 units; three lie inside the file
  PutResourceName(section, 0x1A, u"\x5141\x0042\x0043");
  section.resize(0x1A + 6);
  Store16(section, 0x18, 0xFFFF);
  const Bytes image =
      ImageWithResources(section).TruncateAt(kResourceSectionRaw + section.size()).Build();
  const Listing listing = ListImage(image);
  // The first unit lies in the count's high byte and is a control character, shown escaped.
  EXPECT_EQ(listing.text, std::u16string(kTitle) + TypeLine(u"\\x03\x5141\x0042"));
}

TEST(ResourceDumperTest, NameEndsAtItsFirstZeroUnit) {
  Bytes section;
  PutResourceDirectory(section, 0x00, 1, 0);
  PutResourceEntry(section, 0x00, 0, kResourceNameIsString | 0x20, 0);
  PutResourceName(section, 0x20, std::u16string(u"AB\0CD", 5));
  const Listing listing = ListImage(ImageWithResources(section).Build());
  EXPECT_EQ(listing.text, std::u16string(kTitle) + TypeLine(u"AB"));
}

TEST(ResourceDumperTest, SharedSubdirectoriesStopAtTheTextCap) {
  // 1000^3 language lines could be listed; the text stops at its cap and the dumper says so once.
  const TempDir dir;
  const Listing listing = ListResources(
      dir.Write("image.exe", ImageWithResources(SharedSubdirectoryResources(1000)).Build()));
  EXPECT_LE(listing.text.size(), kReportTextCap);
  EXPECT_GT(listing.text.size(), kReportTextCap - 200);
  EXPECT_EQ(listing.text.substr(0, kTitle.size()), kTitle);
  EXPECT_EQ(listing.text.back(), u'\n');
  EXPECT_EQ(listing.messages, "ERROR: " +
                                  std::string("Report text too long: the rest of this "
                                              "area is left out.") +
                                  "\n");
  EXPECT_EQ(listing.result, 1);
}

TEST(ResourceDumperTest, HundredThousandLinesAreListedWhole) {
  // 10 types x 100 names x 99 languages: 100,010 listing lines under the title.
  ResourceBuilder builder;
  for (std::uint16_t type = 1; type <= 10; ++type) {
    for (std::uint16_t name = 1; name <= 100; ++name) {
      for (std::uint16_t language = 1; language <= 99; ++language) {
        builder.Add(ResourceKey::Id(type), ResourceKey::Id(name), language, Bytes(1, 0));
      }
    }
  }
  const ResourceSection section = builder.Build(kResourceSectionRva);
  const Listing listing = ListImage(ImageWithResources(section.bytes).Build());
  std::u16string expected(kTitle);
  std::size_t leaf = 0;
  for (std::uint16_t type = 1; type <= 10; ++type) {
    expected += TypeLine(type);
    for (std::uint16_t name = 1; name <= 100; ++name) {
      expected += NameLine(name);
      for (std::uint16_t language = 1; language <= 99; ++language) {
        expected += LanguageLine(language, HandleAt(section.data_entry_offsets[leaf++]), 1);
      }
    }
  }
  EXPECT_TRUE(listing.text == expected) << "the listing differs";
  EXPECT_EQ(std::count(listing.text.begin(), listing.text.end(), u'\n'), 100011);
  EXPECT_EQ(listing.messages, "");
}

}  // namespace
}  // namespace tarvil::test
