// The parts' digests in a scanned file's object: each section's and the overlay's digests against
// those of their bytes, every kind's name read back from an overlay that starts with it, and the
// cap on the bytes digested on sections that overlap.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <array>
#include <string>
#include <vector>

#include "filefacts/md5_digest.h"
#include "filefacts/range_digests.h"
#include "platform/sha_digests.h"
#include "tests/scan/scan_test_support.h"
#include "tests/support/digest_text.h"
#include "tests/support/hostile_images.h"
#include "tests/support/pe_image_builder.h"
#include "tests/support/resource_builder.h"
#include "tests/support/scan_output_check.h"

namespace tarvil::test {
namespace {

std::string Md5Hex(std::span<const std::uint8_t> bytes) {
  Md5Digest md5;
  md5.Update(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  std::array<std::uint8_t, 16> digest{};
  md5.Final(digest);
  return DigestHex(digest);
}

std::string Sha256Hex(std::span<const std::uint8_t> bytes) {
  platform::ShaDigest sha(platform::ShaAlgorithm::kSha256);
  EXPECT_EQ(sha.Start(), platform::ERROR_SUCCESS);
  sha.Update(bytes);
  std::array<std::uint8_t, 32> digest{};
  EXPECT_EQ(sha.Finish(digest), platform::ERROR_SUCCESS);
  return DigestHex(digest);
}

std::string Text(const rapidjson::Value& value) {
  return value.IsString() ? std::string(value.GetString(), value.GetStringLength()) : "<none>";
}

rapidjson::Document ScanBytes(const Bytes& bytes) {
  const TempDir dir;
  const ScannedObject scanned = ScanFile(dir.Write("image.exe", bytes));
  EXPECT_EQ(ObjectSchemaProblems(scanned.text), "");
  return ParseObject(scanned.text);
}

// Sections that repeat one range, reach past the end of the file and begin past it: each entry's
// digests are those of the bytes its size counts.
TEST(PartDigestsTest, EachSectionHasTheDigestsOfItsBytesInTheFile) {
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  image.AddSection({.name = ".text", .virtual_address = 0x1000, .data = Bytes(0x300, 0xC3)});
  image.AddSection({.name = ".data", .virtual_address = 0x2000, .data = Bytes(0x200, 0x11)});
  const Bytes built = image.Build();
  const auto text_offset = static_cast<std::uint32_t>(built.size() - 0x600);
  // A third entry over .text again, a fourth from .data to past the end, a fifth past the end.
  PeImageBuilder patched = PeImageBuilder::Pe32Plus();
  patched.AddSection({.name = ".text", .virtual_address = 0x1000, .data = Bytes(0x300, 0xC3)});
  patched.AddSection({.name = ".data", .virtual_address = 0x2000, .data = Bytes(0x200, 0x11)});
  patched.AddSection({.name = ".again",
                      .virtual_address = 0x3000,
                      .raw_pointer = text_offset,
                      .raw_size = 0x400,
                      .data = {}});
  patched.AddSection({.name = ".long",
                      .virtual_address = 0x4000,
                      .raw_pointer = text_offset + 0x400,
                      .raw_size = 0x10000,
                      .data = {}});
  patched.AddSection({.name = ".past",
                      .virtual_address = 0x5000,
                      .raw_pointer = 0x100000,
                      .raw_size = 0x200,
                      .data = {}});
  const Bytes bytes = patched.Build();
  const rapidjson::Document object = ScanBytes(bytes);
  const rapidjson::Value& sections = object["entropy"]["sections"];
  ASSERT_EQ(sections.Size(), 5u);
  EXPECT_FALSE(object["entropy"].HasMember("digests_truncated"));
  for (rapidjson::SizeType i = 0; i < sections.Size(); ++i) {
    const rapidjson::Value& header = Pe(object)["sections"]["entries"][i];
    const std::uint64_t begin =
        std::min<std::uint64_t>(header["PointerToRawData"].GetUint64(), bytes.size());
    const std::uint64_t end = std::min<std::uint64_t>(
        header["PointerToRawData"].GetUint64() + header["SizeOfRawData"].GetUint64(), bytes.size());
    const std::span<const std::uint8_t> range = std::span(bytes).subspan(
        static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
    SCOPED_TRACE(Text(sections[i]["name"]));
    EXPECT_EQ(sections[i]["size"].GetUint64(), range.size());
    EXPECT_EQ(Text(sections[i]["md5"]), Md5Hex(range));
    EXPECT_EQ(Text(sections[i]["sha256"]), Sha256Hex(range));
    EXPECT_FALSE(sections[i].HasMember("magic"));
  }
}

// Every kind's name, each from an overlay that starts with its bytes.
TEST(PartDigestsTest, TheOverlayHasItsDigestsAndEveryKindsName) {
  struct Case {
    std::string start;
    const char* magic;
  };
  const Case cases[] = {
      {"no kind at all", "other"},
      {"MZ\x90\0\3", "mz_executable"},
      {"\x89PNG\r\n\x1a\n", "png"},
      {std::string("\x28\0\0\0\x10\0\0\0\x20\0\0\0\x01\0", 14), "bitmap_info"},
      {std::string("\0\0\1\0\1\0", 6), "icon"},
      {"GIF89a", "gif"},
      {"\xff\xd8\xff\xe0", "jpeg"},
      {"PK\x03\x04", "zip"},
      {"MSCF", "cab"},
      {"Rar!\x1a\x07\0", "rar"},
      {"7z\xbc\xaf\x27\x1c", "7z"},
      {"\x1f\x8b\x08", "gzip"},
      {"\xef\xbb\xbf<?xml version", "xml"},
      {"\xff\xfe<\0a\0", "utf16_text"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.magic);
    PeImageBuilder image = PeImageBuilder::Pe32Plus();
    image.AddSection({.name = ".text", .virtual_address = 0x1000, .data = Bytes(0x200, 0xC3)});
    Bytes bytes = image.Build();
    const std::size_t image_end = bytes.size();
    bytes.insert(bytes.end(), test.start.begin(), test.start.end());
    for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7));
    const std::span<const std::uint8_t> overlay = std::span(bytes).subspan(image_end);
    const rapidjson::Document object = ScanBytes(bytes);
    const rapidjson::Value& part = Pe(object)["overlay"];
    ASSERT_TRUE(part.IsObject());
    EXPECT_EQ(part["offset"].GetUint64(), image_end);
    EXPECT_EQ(Text(part["magic"]), test.magic);
    EXPECT_EQ(Text(part["md5"]), Md5Hex(overlay));
    EXPECT_EQ(Text(part["sha256"]), Sha256Hex(overlay));
    EXPECT_TRUE(part["entropy"].IsNumber());
  }
}

// Resources of several kinds, two sharing their bytes: each language's data has the digest of
// its bytes, its entropy and its kind, in walk order.
TEST(PartDigestsTest, EachResourceHasTheDigestsOfItsData) {
  using namespace std::string_literals;
  const std::string manifest = "\xef\xbb\xbf<?xml version='1.0'?><assembly/>";
  const std::string icon = std::string("\x28\0\0\0\x10\0\0\0\x20\0\0\0\x01\0\x20\0", 16);
  const std::string png = "\x89PNG\r\n\x1a\n and the rest";
  struct Case {
    ResourceKey type;
    std::uint16_t language;
    std::string data;
    const char* magic;
  };
  const Case cases[] = {
      {ResourceKey::Id(24), 1033, manifest, "xml"},
      {ResourceKey::Id(3), 0, icon, "bitmap_info"},
      {ResourceKey::Id(3), 1031, png, "png"},
      {ResourceKey::Name(u"BLOB"), 1033, "MZ and a program", "mz_executable"},
      {ResourceKey::Name(u"BLOB"), 1036, "MZ and a program", "mz_executable"},
      {ResourceKey::Name(u"EMPTY"), 0, "", "other"},
  };
  ResourceBuilder resources;
  std::uint16_t name = 1;
  for (const Case& test : cases) {
    resources.Add(test.type, ResourceKey::Id(name++), test.language,
                  Bytes(test.data.begin(), test.data.end()));
  }
  const rapidjson::Document object =
      ScanBytes(ImageWithResources(resources.Build(kResourceSectionRva).bytes, true).Build());
  // Each case by its name's identifier, wherever the walk finds it.
  std::size_t found = 0;
  for (const rapidjson::Value& type : Pe(object)["resources"]["types"].GetArray()) {
    for (const rapidjson::Value& entry : type["names"].GetArray()) {
      ASSERT_EQ(entry["languages"].Size(), 1u);
      const Case& test = cases[entry["id"].GetUint() - 1];
      const rapidjson::Value& language = entry["languages"][0];
      SCOPED_TRACE(test.magic);
      EXPECT_EQ(language["language"].GetUint(), test.language);
      const Bytes data(test.data.begin(), test.data.end());
      EXPECT_EQ(Text(language["sha256"]), Sha256Hex(data));
      EXPECT_EQ(Text(language["magic"]), test.magic);
      EXPECT_TRUE(language["entropy"].IsNumber());
      EXPECT_FALSE(language.HasMember("md5"));
      ++found;
    }
  }
  EXPECT_EQ(found, std::size(cases));
  EXPECT_FALSE(Pe(object)["resources"].HasMember("digests_truncated"));
}

// More resources than the pass takes ranges: those past the ranges keep their entries, without
// digests, and the part says so.
TEST(PartDigestsTest, ResourcesPastTheMostRangesHaveNoDigestsAndSaySo) {
  constexpr std::uint16_t kNames = RangeDigests::kMaxRanges + 100;
  ResourceBuilder resources;
  for (std::uint16_t name = 1; name <= kNames; ++name) {
    resources.Add(ResourceKey::Id(10), ResourceKey::Id(name), 0,
                  Bytes{static_cast<std::uint8_t>(name), static_cast<std::uint8_t>(name >> 8)});
  }
  const rapidjson::Document object =
      ScanBytes(ImageWithResources(resources.Build(kResourceSectionRva).bytes, true).Build());
  const rapidjson::Value& part = Pe(object)["resources"];
  EXPECT_TRUE(part["digests_truncated"].GetBool());
  EXPECT_FALSE(part.HasMember("truncated"));
  const rapidjson::Value& names = part["types"][0]["names"];
  ASSERT_EQ(names.Size(), kNames);
  // The ranges are the sections', then the resources': those past the most have no digests.
  std::size_t digested = 0;
  for (const rapidjson::Value& name : names.GetArray()) {
    const rapidjson::Value& language = name["languages"][0];
    if (!language.HasMember("sha256")) break;
    const auto id = static_cast<std::uint16_t>(name["id"].GetUint());
    EXPECT_EQ(Text(language["sha256"]),
              Sha256Hex(Bytes{static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8)}));
    ++digested;
  }
  EXPECT_EQ(digested + Pe(object)["sections"]["entries"].Size(), RangeDigests::kMaxRanges);
  for (std::size_t at = digested; at < names.Size(); ++at) {
    const rapidjson::Value& language = names[static_cast<rapidjson::SizeType>(at)]["languages"][0];
    EXPECT_FALSE(language.HasMember("sha256") || language.HasMember("entropy") ||
                 language.HasMember("magic"))
        << at;
  }
}

TEST(PartDigestsTest, NoOverlayNoDigests) {
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  image.AddSection({.name = ".text", .virtual_address = 0x1000, .data = Bytes(0x200, 0xC3)});
  const rapidjson::Document object = ScanBytes(image.Build());
  const rapidjson::Value& part = Pe(object)["overlay"];
  for (const char* member : {"offset", "md5", "sha256", "entropy", "magic"}) {
    EXPECT_FALSE(part.HasMember(member)) << member;
  }
}

// Sections from 2048 offsets to the end of the file ask for some 2048 times its bytes: the first
// ones are digested up to the cap, the rest say so by their missing digests.
TEST(PartDigestsTest, OverlappingSectionsStopAtTheCapAndSaySo) {
  constexpr std::uint32_t kSize = 8u << 20;
  const Bytes bytes = ImageWithOverlappingSections(4000, kSize);
  const rapidjson::Document object = ScanBytes(bytes);
  const rapidjson::Value& entropy = object["entropy"];
  ASSERT_EQ(entropy["sections"].Size(), 2048u);
  EXPECT_TRUE(entropy["digests_truncated"].GetBool());
  rapidjson::SizeType digested = 0;
  for (const rapidjson::Value& section : entropy["sections"].GetArray()) {
    if (!section.HasMember("md5")) break;
    ++digested;
  }
  // Four times the file plus 64 MiB, in ranges a little shorter than the file.
  EXPECT_EQ(digested, 12u);
  for (rapidjson::SizeType i = digested; i < entropy["sections"].Size(); ++i) {
    EXPECT_FALSE(entropy["sections"][i].HasMember("md5")) << i;
    EXPECT_FALSE(entropy["sections"][i].HasMember("sha256")) << i;
  }
  const auto first = std::span(bytes).subspan(0x400);
  EXPECT_EQ(Text(entropy["sections"][0]["sha256"]), Sha256Hex(first));
}

}  // namespace
}  // namespace tarvil::test
