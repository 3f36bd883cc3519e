// WriteFileObject: the object of one file, area by area, its names, its caps and its failures.
#include "scan/file_object.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "filefacts/authenticode_digest.h"
#include "filefacts/md5_digest.h"
#include "filefacts/pe_checksum.h"
#include "filefacts/range_entropy.h"
#include "image/import_list.h"
#include "job/contract/error_reporter.h"
#include "job/contract/report_text.h"
#include "pe/pe_layout.h"
#include "platform/byte_view.h"
#include "platform/code_page.h"
#include "platform/sha_digests.h"
#include "scan/scan_limits.h"
#include "tests/scan/scan_images.h"
#include "tests/scan/scan_test_support.h"
#include "tests/support/digest_text.h"
#include "tests/support/scan_output_check.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

struct ImageObject {
  ScannedObject scanned;
  rapidjson::Document document;
};

ImageObject ScanImage(const Bytes& bytes, const ScanLimits& limits = {},
                      bool only_pe_images = false) {
  const TempDir dir;
  ImageObject object;
  object.scanned = ScanFile(dir.Write("image.exe", bytes), limits, only_pe_images);
  if (object.scanned.outcome.written) {
    object.document = ParseObject(object.scanned.text);
    EXPECT_EQ(ObjectSchemaProblems(object.scanned.text), "");
  } else {
    object.document.SetObject();
  }
  return object;
}

std::string String(const rapidjson::Value& value) {
  return value.IsString() ? std::string(value.GetString(), value.GetStringLength()) : "<none>";
}

const rapidjson::Value& Member(const rapidjson::Value& object, const char* key) {
  static const rapidjson::Value kNone;
  if (!object.IsObject() || !object.HasMember(key)) {
    ADD_FAILURE() << "no member " << key;
    return kNone;
  }
  return object[key];
}

std::vector<std::string> Flags(const rapidjson::Value& field) {
  std::vector<std::string> names;
  for (const rapidjson::Value& name : Member(field, "flags").GetArray())
    names.push_back(String(name));
  return names;
}

std::string Md5Of(const Bytes& bytes) {
  Md5Digest digest;
  digest.Update(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  digest.Finish();
  return digest.HexText();
}

TEST(FileObjectTest, WritesTheFileFactsBesideTheImage) {
  const Bytes bytes = FullImage(true);
  const ImageObject object = ScanImage(bytes);
  const rapidjson::Value& root = object.document;
  EXPECT_TRUE(object.scanned.outcome.written);
  EXPECT_EQ(object.scanned.outcome.bytes_read, bytes.size());
  EXPECT_EQ(object.scanned.text.find('\n'), std::string::npos);
  EXPECT_EQ(Member(root, "schema_version").GetUint64(), 3u);
  EXPECT_EQ(Member(root, "size").GetUint64(), bytes.size());
  EXPECT_EQ(String(Member(root, "md5")), Md5Of(bytes));
  for (const char* time : {"creation_time", "last_access_time", "last_write_time"}) {
    const std::string text = String(Member(root, time));
    EXPECT_EQ(text.size(), std::string("2026-12-21T12:05:13.3140951Z").size()) << text;
    EXPECT_EQ(text.substr(4, 1) + text.substr(10, 1) + text.substr(19, 1) + text.substr(27), "-T.Z")
        << text;
  }
  EXPECT_TRUE(Member(Member(root, "attributes"), "value").IsUint());
  EXPECT_TRUE(Member(Member(root, "streams"), "entries").IsArray());
  EXPECT_FALSE(root.HasMember("error"));
  EXPECT_TRUE(Member(root, "messages").GetArray().Empty());
}

struct LayoutCase {
  const char* what;
  Bytes image;
  const char* layout;
  const char* chosen_by;
};

TEST(FileObjectTest, ReadsTheLayoutMagicNamesAndSaysWhichItUsed) {
  const LayoutCase cases[] = {
      {"PE32", PeImageBuilder::Pe32().Build(), "PE32", "Magic"},
      {"PE32+", PeImageBuilder::Pe32Plus().Build(), "PE32+", "Magic"},
      // Any other Magic is read as PE32+, whatever the word size of the build.
      {"unknown Magic", PeImageBuilder::Pe32().Magic(0x1234).Build(), "PE32+", "default"},
      {"ROM Magic", PeImageBuilder::Pe32().Magic(0x107).Build(), "PE32+", "default"},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ImageObject object = ScanImage(c.image);
    const rapidjson::Value& optional = Member(Member(object.document, "pe"), "optional_header");
    EXPECT_EQ(String(Member(optional, "layout")), c.layout);
    EXPECT_EQ(String(Member(optional, "layout_from")), c.chosen_by);
    // Only PE32 has a BaseOfData; PE32+ holds the high half of ImageBase there.
    EXPECT_EQ(optional.HasMember("BaseOfData"), std::string(c.layout) == "PE32");
    EXPECT_EQ(Member(optional, "DataDirectory").GetArray().Size(), 16u);
  }
}

TEST(FileObjectTest, GivesTheFactsOfEveryArea) {
  const ImageObject object = ScanImage(FullImage(true));
  const rapidjson::Value& pe = Member(object.document, "pe");
  const rapidjson::Value& file_header = Member(pe, "file_header");
  EXPECT_EQ(String(Member(Member(file_header, "Machine"), "name")), "IMAGE_FILE_MACHINE_AMD64");
  EXPECT_EQ(Member(file_header, "TimeDateStamp").GetUint64(), 0x61234567u);
  EXPECT_EQ(
      Flags(Member(file_header, "Characteristics")),
      (std::vector<std::string>{"IMAGE_FILE_EXECUTABLE_IMAGE", "IMAGE_FILE_LARGE_ADDRESS_AWARE",
                                "IMAGE_FILE_32BIT_MACHINE"}));
  const rapidjson::Value& optional = Member(pe, "optional_header");
  EXPECT_EQ(Member(optional, "ImageBase").GetUint64(), 0x1'4000'0000ull);
  EXPECT_EQ(String(Member(Member(optional, "Subsystem"), "name")), "IMAGE_SUBSYSTEM_WINDOWS_CUI");
  EXPECT_EQ(
      Flags(Member(optional, "DllCharacteristics")),
      (std::vector<std::string>{
          "IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA", "IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE",
          "IMAGE_DLLCHARACTERISTICS_NX_COMPAT", "IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE"}));
  EXPECT_EQ(String(Member(Member(optional, "DataDirectory")[1], "name")),
            "IMAGE_DIRECTORY_ENTRY_IMPORT");

  std::vector<std::string> section_names;
  for (const rapidjson::Value& section : Member(Member(pe, "sections"), "entries").GetArray()) {
    section_names.push_back(String(Member(section, "name")));
  }
  EXPECT_EQ(section_names, (std::vector<std::string>{".rsrc", ".idata", ".rdata"}));

  const rapidjson::Value& dlls = Member(Member(pe, "imports"), "dlls");
  ASSERT_EQ(dlls.GetArray().Size(), 2u);
  EXPECT_EQ(Member(Member(pe, "imports"), "dll_count").GetUint64(), 2u);
  const rapidjson::Value& kernel = dlls[0];
  EXPECT_EQ(String(Member(kernel, "name")), "kernel32.dll");
  EXPECT_EQ(Member(kernel, "function_count").GetUint64(), 3u);
  EXPECT_EQ(Member(kernel, "ordinal_count").GetUint64(), 1u);
  const rapidjson::Value& functions = Member(kernel, "functions");
  ASSERT_EQ(functions.GetArray().Size(), 3u);
  EXPECT_EQ(String(Member(functions[0], "name")), "ExitProcess");
  EXPECT_EQ(Member(functions[0], "hint").GetUint64(), 0x120u);
  // The bound address, whole: above 2^32 and exact.
  EXPECT_EQ(Member(functions[0], "address").GetUint64(), 0x7FFE12345678ull);
  EXPECT_EQ(Member(functions[1], "ordinal").GetUint64(), 17u);
  EXPECT_EQ(Member(functions[1], "address").GetUint64(), 0x7FFE00000011ull);
  EXPECT_EQ(String(Member(functions[2], "name")), "GetTickCount");
  const rapidjson::Value& user = dlls[1];
  EXPECT_EQ(Member(user, "ordinal_count").GetUint64(), 2u);
  EXPECT_EQ(Member(Member(user, "functions")[1], "ordinal").GetUint64(), 6u);

  const rapidjson::Value& fixed = Member(Member(pe, "version"), "fixed_file_info");
  EXPECT_EQ(String(Member(fixed, "file_version")), "1.2.3.4");
  EXPECT_EQ(String(Member(fixed, "product_version")), "5.6.0.0");
  EXPECT_EQ(String(Member(Member(fixed, "dwFileType"), "name")), "VFT_DRV");
  EXPECT_EQ(String(Member(Member(fixed, "dwFileSubtype"), "name")), "VFT2_DRV_SYSTEM");
  EXPECT_EQ(Flags(Member(fixed, "dwFileFlags")),
            (std::vector<std::string>{"VS_FF_DEBUG", "VS_FF_PRIVATEBUILD"}));

  std::vector<std::string> leaves;
  for (const rapidjson::Value& type : Member(Member(pe, "resources"), "types").GetArray()) {
    const std::string type_key =
        type.HasMember("id") ? std::to_string(type["id"].GetUint64()) : String(type["name"]);
    for (const rapidjson::Value& name : Member(type, "names").GetArray()) {
      const std::string name_key =
          name.HasMember("id") ? std::to_string(name["id"].GetUint64()) : String(name["name"]);
      for (const rapidjson::Value& language : Member(name, "languages").GetArray()) {
        leaves.push_back(type_key + "/" + name_key + "/" +
                         std::to_string(Member(language, "language").GetUint64()) + "/" +
                         std::to_string(Member(language, "size").GetUint64()));
      }
    }
  }
  std::sort(leaves.begin(), leaves.end());
  EXPECT_EQ(leaves.size(), 3u);
  EXPECT_EQ(leaves[0].substr(0, 8), "16/1/103");
  EXPECT_EQ(leaves[1], "MYDATA/2/1031/9");
  EXPECT_EQ(leaves[2], "MYDATA/FIRST/0/40");

  const rapidjson::Value& config = Member(pe, "load_config");
  EXPECT_EQ(String(Member(config, "layout")), "PE32+");
  EXPECT_EQ(Member(config, "Size").GetUint64(), 112u);
  EXPECT_EQ(Member(config, "LockPrefixTable").GetUint64(), 0x1'4000'1000ull);
  EXPECT_EQ(Member(config, "SecurityCookie").GetUint64(), 0x1234u);
  EXPECT_TRUE(config.HasMember("SEHandlerCount"));
}

TEST(FileObjectTest, TheLoadConfigurationShowsTheFieldsItsSizeCovers) {
  const ImageObject object = ScanImage(ShortLoadConfigImage());
  const rapidjson::Value& config = Member(Member(object.document, "pe"), "load_config");
  EXPECT_EQ(Member(config, "Size").GetUint64(), 40u);
  EXPECT_EQ(Member(config, "DeCommitTotalFreeThreshold").GetUint64(), 0xFFFF'FFFF'FFFF'FFF0ull);
  EXPECT_FALSE(config.HasMember("LockPrefixTable"));
  EXPECT_FALSE(config.HasMember("SEHandlerCount"));
}

// The guard fields lie in both layouts behind SEHandlerCount, each there when Size covers it.
TEST(FileObjectTest, TheGuardFieldsStandWhereTheLoadConfigurationsSizeCoversThem) {
  struct Case {
    bool pe32_plus;
    std::uint32_t size;  // 0: the whole record
    bool count_shown;
    bool flags_shown;
  };
  const Case cases[] = {
      {false, 0, true, true},   {true, 0, true, true},     {false, 91, true, false},
      {true, 144, true, false}, {true, 143, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.pe32_plus ? " PE32+" : " PE32"));
    LoadConfigValues values;
    values.control_flow_guard = true;
    values.Size = c.size;
    values.SEHandlerCount = 3;
    values.GuardCFCheckFunctionPointer = 0x1'4000'3000ull;
    values.GuardCFDispatchFunctionPointer = 0x1'4000'3008ull;
    values.GuardCFFunctionTable = 0x1'4000'4000ull;
    values.GuardCFFunctionCount = 0x11;
    values.GuardFlags = 0x10500;
    PeImageBuilder image = c.pe32_plus ? PeImageBuilder::Pe32Plus() : PeImageBuilder::Pe32();
    AddLoadConfig(image, LoadConfigRecord(c.pe32_plus, values));
    const ImageObject object = ScanImage(image.Build());
    const rapidjson::Value& config = Member(Member(object.document, "pe"), "load_config");
    // PE32 holds the addresses in 32 bits.
    const std::uint64_t word = c.pe32_plus ? ~0ull : 0xFFFF'FFFFull;
    EXPECT_EQ(Member(config, "SEHandlerCount").GetUint64(), 3u);
    EXPECT_EQ(Member(config, "GuardCFCheckFunctionPointer").GetUint64(), 0x1'4000'3000ull & word);
    EXPECT_EQ(Member(config, "GuardCFDispatchFunctionPointer").GetUint64(),
              0x1'4000'3008ull & word);
    EXPECT_EQ(Member(config, "GuardCFFunctionTable").GetUint64(), 0x1'4000'4000ull & word);
    ASSERT_EQ(config.HasMember("GuardCFFunctionCount"), c.count_shown);
    if (c.count_shown) {
      EXPECT_EQ(config["GuardCFFunctionCount"].GetUint64(), 0x11u);
    }
    ASSERT_EQ(config.HasMember("GuardFlags"), c.flags_shown);
    if (c.flags_shown) {
      EXPECT_EQ(config["GuardFlags"].GetUint64(), 0x10500u);
    }
  }
}

TEST(FileObjectTest, NamesAreDataAndKeepTheirBytes) {
  const ImageObject object = ScanImage(OddNamesImage());
  for (const char byte : object.scanned.text) {
    const auto value = static_cast<unsigned char>(byte);
    ASSERT_TRUE(value >= 0x20 && value != 0x7F) << "a raw control byte";
  }
  for (unsigned c1 = 0x80; c1 <= 0x9F; ++c1) {
    const std::string raw = {'\xc2', static_cast<char>(c1)};
    EXPECT_EQ(object.scanned.text.find(raw), std::string::npos) << "a raw C1 control " << c1;
  }
  EXPECT_NE(object.scanned.text.find("\\u001B[31m"), std::string::npos);
  EXPECT_NE(object.scanned.text.find("\\u009B31m\\u007F"), std::string::npos);

  const rapidjson::Value& pe = Member(object.document, "pe");
  const rapidjson::Value& section = Member(Member(pe, "sections"), "entries")[1];
  EXPECT_EQ(String(Member(section, "name")), ".t\x1b\xc3\xbf");
  EXPECT_EQ(String(Member(section, "name_hex")), "2e741bff");
  const rapidjson::Value& dll = Member(Member(pe, "imports"), "dlls")[0];
  EXPECT_EQ(String(Member(dll, "name")), "k\x1b[31m\xc3\xa9.dll");
  EXPECT_EQ(String(Member(dll, "name_hex")), "6b1b5b33316de92e646c6c");
  const rapidjson::Value& functions = Member(dll, "functions");
  // Valid UTF-8 survives the widening: no bytes beside it.
  EXPECT_EQ(String(Member(functions[0], "name")), "F\xc3\xbcnf");
  EXPECT_FALSE(functions[0].HasMember("name_hex"));
  // An encoded surrogate is no UTF-8: the name is widened byte for byte.
  EXPECT_EQ(String(Member(functions[1], "name")), "Bad\xc3\xad\xc2\xa0\xc2\x80");
  EXPECT_EQ(String(Member(functions[1], "name_hex")), "426164eda080");
  EXPECT_EQ(String(Member(functions[2], "name")), "Ctl\x01\x7f\xc2\x85");
  EXPECT_FALSE(functions[2].HasMember("name_hex"));
  const rapidjson::Value& type = Member(Member(pe, "resources"), "types")[0];
  EXPECT_EQ(String(Member(type, "name")), "T\x1b[2J\xef\xbf\xbd");
  EXPECT_EQ(String(Member(type, "name_hex")), "54001b005b0032004a0000d8");
  EXPECT_FALSE(Member(type, "names")[0].HasMember("name_hex"));
}

// A counted resource name that holds a zero unit shows, as the report does, the units before
// it; its name_hex gives every unit the count covers.
TEST(FileObjectTest, AResourceNameWithAZeroUnitKeepsItsUnits) {
  using namespace std::string_literals;
  ResourceBuilder resources;
  resources.Add(ResourceKey::Name(u"x\0y"s), ResourceKey::Name(u"n\0"s), 0, Bytes(4, 0));
  const ImageObject object =
      ScanImage(ImageWithResources(resources.Build(kResourceSectionRva).bytes, true).Build());
  const rapidjson::Value& type =
      Member(Member(Member(object.document, "pe"), "resources"), "types")[0];
  EXPECT_EQ(String(Member(type, "name")), "x");
  EXPECT_EQ(String(Member(type, "name_hex")), "780000007900");
  const rapidjson::Value& name = Member(type, "names")[0];
  EXPECT_EQ(String(Member(name, "name")), "n");
  EXPECT_EQ(String(Member(name, "name_hex")), "6e000000");
  EXPECT_EQ(Member(name, "languages").GetArray().Size(), 1u);
}

// A section's name ends at its first zero byte, as the report shows it; bytes behind it that
// are not padding come back through name_hex, and padding alone gives none.
TEST(FileObjectTest, ASectionNameKeepsTheBytesBehindItsZero) {
  using namespace std::string_literals;
  PeImageBuilder image = PeImageBuilder::Pe32();
  image.AddSection({.name = ".t\0x\0"s, .virtual_address = 0x1000, .data = Bytes(16, 1)});
  image.AddSection({.name = ".data\0\0"s, .virtual_address = 0x2000, .data = Bytes(16, 2)});
  const ImageObject object = ScanImage(image.Build());
  const rapidjson::Value& sections =
      Member(Member(Member(object.document, "pe"), "sections"), "entries");
  EXPECT_EQ(String(Member(sections[0], "name")), ".t");
  EXPECT_EQ(String(Member(sections[0], "name_hex")), "2e740078");
  EXPECT_EQ(String(Member(sections[1], "name")), ".data");
  EXPECT_FALSE(sections[1].HasMember("name_hex"));
}

TEST(FileObjectTest, LongNamesAreWrittenWholeInPieces) {
  const ImageObject invalid = ScanImage(ImageWithImportName(std::string(20000, '\xff') + "x"));
  const rapidjson::Value& function =
      Member(Member(Member(invalid.document, "pe"), "imports"), "dlls")[0]["functions"][0];
  std::string widened;
  for (int i = 0; i < 20000; ++i) widened += "\xc3\xbf";
  EXPECT_EQ(String(Member(function, "name")), widened + "x");
  EXPECT_EQ(String(Member(function, "name_hex")), [] {
    std::string hex;
    for (int i = 0; i < 20000; ++i) hex += "ff";
    return hex + "78";
  }());

  std::string accented;
  for (int i = 0; i < 5000; ++i) accented += "\xc3\xa9";
  const ImageObject valid = ScanImage(ImageWithImportName(accented));
  const rapidjson::Value& same =
      Member(Member(Member(valid.document, "pe"), "imports"), "dlls")[0]["functions"][0];
  EXPECT_EQ(String(Member(same, "name")), accented);
  EXPECT_FALSE(same.HasMember("name_hex"));
}

TEST(FileObjectTest, APathThatIsNotUtf8KeepsItsBytes) {
  const TempDir dir;
  ScanRequest request;
  request.path = WidePath(dir.Write("image.exe", PeImageBuilder::Pe32().Build()));
  // A file-name byte that is not UTF-8, as the batch names it: U+DC80 + byte.
  request.shown_path = std::u16string(u"dir/") + char16_t{0xDCFF} + u"a.exe";
  StringByteSink sink;
  ASSERT_TRUE(WriteFileObject(request, sink).written);
  const rapidjson::Document document = ParseObject(sink.text);
  EXPECT_EQ(String(Member(document, "path")),
            "dir/\xef\xbf\xbd"
            "a.exe");
  EXPECT_EQ(String(Member(document, "path_hex")), "6469722fff612e657865");
}

// The digests of the one pass are those of the file's bytes taken whole: the checksum with its
// field as zeros, each section's entropy over its raw data, the stored checksum from the header.
TEST(FileObjectTest, DigestsEntropyAndChecksumAreThoseOfTheBytes) {
  Bytes bytes = FullImage(true);
  constexpr std::uint64_t kField = 0x80 + 24 + 64;  // e_lfanew of the builder's images
  bytes[kField] = 0x34;
  const ImageObject object = ScanImage(bytes);
  const rapidjson::Document& document = object.document;
  for (const platform::ShaAlgorithm algorithm :
       {platform::ShaAlgorithm::kSha1, platform::ShaAlgorithm::kSha256}) {
    platform::ShaDigest sha(algorithm);
    ASSERT_EQ(sha.Start(), platform::ERROR_SUCCESS);
    sha.Update(bytes);
    std::vector<std::uint8_t> value(platform::ShaDigestSize(algorithm));
    ASSERT_EQ(sha.Finish(value), platform::ERROR_SUCCESS);
    EXPECT_EQ(
        String(Member(document, algorithm == platform::ShaAlgorithm::kSha1 ? "sha1" : "sha256")),
        DigestHex(value));
  }
  PeChecksum checksum(kField);
  checksum.Add(bytes);
  const rapidjson::Value& checksums = Member(document, "checksum");
  EXPECT_EQ(Member(checksums, "stored").GetUint64(), 0x34u);
  EXPECT_EQ(Member(checksums, "computed").GetUint64(), checksum.Value());
  EXPECT_FALSE(Member(checksums, "matches").GetBool());
  // SHA-256 alone when no signature asks for more, written after the checksum.
  const platform::ByteView view(bytes.data(), bytes.size());
  AuthenticodeDigest authenticode(
      *FindAuthenticodeLayout(view, platform::FindImageFrame(view, kScanLayoutRule)), {});
  authenticode.Consume(bytes);
  const rapidjson::Value& authentihash = Member(document, "authentihash");
  EXPECT_EQ(authentihash.MemberCount(), 1u);
  EXPECT_EQ(String(Member(authentihash, "sha256")),
            DigestHex(authenticode.Finish().Of(platform::DigestAlgorithm::kSha256)));
  EXPECT_LT(object.scanned.text.find("\"checksum\":"),
            object.scanned.text.find("\"authentihash\":"));
  const rapidjson::Value& sections = Member(Member(document, "entropy"), "sections");
  const rapidjson::Value& table = Member(Member(document, "pe"), "sections");
  ASSERT_EQ(sections.GetArray().Size(), Member(table, "entries").GetArray().Size());
  ASSERT_GT(sections.GetArray().Size(), 0u);
  for (rapidjson::SizeType i = 0; i < sections.GetArray().Size(); ++i) {
    const rapidjson::Value& entry = Member(table, "entries").GetArray()[i];
    const std::uint64_t offset = Member(entry, "PointerToRawData").GetUint64();
    const std::uint64_t size = Member(entry, "SizeOfRawData").GetUint64();
    const ByteRange range[] = {{offset, static_cast<std::uint32_t>(size)}};
    RangeEntropy entropy(range);
    entropy.Add(bytes);
    entropy.Finish();
    EXPECT_EQ(Member(sections.GetArray()[i], "size").GetUint64(), entropy.Ranges()[0].counted);
    EXPECT_NEAR(Member(sections.GetArray()[i], "entropy").GetDouble(), entropy.Ranges()[0].entropy,
                5e-7);
  }
}

// The length of the value of `key` in `text`, the first at any depth within "pe" (the entropy
// has "sections" of its own before it).
std::size_t ValueLength(const std::string& text, const std::string& key) {
  const std::size_t at = text.find("\"" + key + "\":", text.find("\"pe\":"));
  if (at == std::string::npos) return 0;
  const std::size_t start = at + key.size() + 3;
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    if (c == '{' || c == '[') ++depth;
    if ((c == '}' || c == ']') && --depth == 0) return i + 1 - start;
  }
  return 0;
}

struct CapCase {
  const char* area;
  const char* array;
  Bytes image;
};

TEST(FileObjectTest, AnAreaEndsAtItsCapAndSaysSo) {
  HostileParts resources;
  resources.all_sections = false;
  resources.shared_levels = 40;
  const CapCase cases[] = {
      {"sections", "entries", HostileImage(HostileParts{})},
      {"imports", "dlls", SharedOrdinalTablesImage(50, 2000)},
      {"resources", "types", HostileImage(resources)},
  };
  constexpr std::uint64_t kCap = 8192;
  for (const CapCase& c : cases) {
    SCOPED_TRACE(c.area);
    const ImageObject small = ScanImage(c.image, ScanLimits{kCap});
    const rapidjson::Value& area = Member(Member(small.document, "pe"), c.area);
    EXPECT_TRUE(Member(area, "truncated").GetBool());
    EXPECT_FALSE(Member(area, c.array).GetArray().Empty());
    const std::size_t length = ValueLength(small.scanned.text, c.area);
    EXPECT_GT(length, kCap / 2);
    EXPECT_LE(length, kCap);
    // Far from the cap nothing is left out.
    const ImageObject whole = ScanImage(FullImage(true), ScanLimits{kCap});
    EXPECT_FALSE(Member(Member(whole.document, "pe"), c.area).HasMember("truncated"));
  }
}

// Every ordinal import is listed one by one, up to the cap; the report only counts them.
TEST(FileObjectTest, ListsEveryOrdinalImport) {
  const ImageObject object = ScanImage(SharedOrdinalTablesImage(3, 500));
  const rapidjson::Value& dlls = Member(Member(Member(object.document, "pe"), "imports"), "dlls");
  ASSERT_EQ(dlls.GetArray().Size(), 3u);
  for (const rapidjson::Value& dll : dlls.GetArray()) {
    EXPECT_EQ(Member(dll, "functions").GetArray().Size(), 500u);
    EXPECT_EQ(Member(dll, "ordinal_count").GetUint64(), 500u);
    EXPECT_EQ(Member(Member(dll, "functions")[499], "ordinal").GetUint64(), 500u);
  }
}

TEST(FileObjectTest, OnlyImagesAreWrittenWhenOnlyImagesAreAsked) {
  const ImageObject text = ScanImage(Bytes{'h', 'i'}, {}, true);
  EXPECT_FALSE(text.scanned.outcome.written);
  EXPECT_EQ(text.scanned.text, "");
  const ImageObject dos = ScanImage(PeImageBuilder::Pe32().Patch32(0x80, 0).Build(), {}, true);
  EXPECT_FALSE(dos.scanned.outcome.written);
  const ImageObject image = ScanImage(PeImageBuilder::Pe32().Build(), {}, true);
  EXPECT_TRUE(image.scanned.outcome.written);
  EXPECT_TRUE(image.document.HasMember("pe"));
  // A file that is not an image but is asked for by name is written all the same.
  const ImageObject named = ScanImage(Bytes{'h', 'i'});
  EXPECT_TRUE(named.scanned.outcome.written);
  EXPECT_FALSE(named.document.HasMember("pe"));
  // Nor has it an image's digests, though it has the file's.
  EXPECT_TRUE(named.document.HasMember("sha256"));
  EXPECT_FALSE(named.document.HasMember("authentihash"));
  EXPECT_TRUE(image.document.HasMember("authentihash"));
}

TEST(FileObjectTest, AFileThatCannotBeOpenedIsAnObjectWithItsError) {
  const TempDir dir;
  const ScannedObject missing = ScanFile(dir.File("missing.exe"));
  EXPECT_TRUE(missing.outcome.written);
  const rapidjson::Document document = ParseObject(missing.text);
  EXPECT_EQ(ObjectSchemaProblems(missing.text), "");
  const rapidjson::Value& error = Member(document, "error");
  EXPECT_EQ(Member(error, "code").GetUint64(), 2u);
  EXPECT_EQ(String(Member(error, "text")), "The system cannot find the file specified.");
  EXPECT_FALSE(document.HasMember("md5"));
  EXPECT_FALSE(document.HasMember("pe"));
  EXPECT_EQ(MessagesOf(document),
            (std::vector<std::string>{
                "Map and Load file failed, code: 2", "Map and Load file failed, code: 2",
                "Map and Load file failed, code: 2", "Get File Attributes failed, code: 2",
                "Open File failed.", "Get DLL Liste failed.",
                "GetRCData::Error Loading " + dir.File("missing.exe") + ", code: 2"}));
}

// A path a list's line was cut to is never opened, even when a file of that name exists: its
// object says it was cut, with the error of a name too long.
TEST(FileObjectTest, ACutPathIsNotOpenedAndSaysItWasCut) {
  const TempDir dir;
  const std::string path = dir.Write("cut.exe", FullImage(true));
  ScanRequest request;
  request.path = WidePath(path);
  request.shown_path = request.path;
  request.path_truncated = true;
  StringByteSink sink;
  EXPECT_TRUE(WriteFileObject(request, ScanLimits{}, sink).written);
  EXPECT_EQ(ObjectSchemaProblems(sink.text), "");
  const rapidjson::Document document = ParseObject(sink.text);
  EXPECT_EQ(String(Member(document, "path")), path);
  EXPECT_TRUE(Member(document, "path_truncated").GetBool());
  EXPECT_EQ(Member(Member(document, "error"), "code").GetUint64(), 206u);
  for (const char* member : {"size", "creation_time", "attributes", "streams", "md5", "pe"}) {
    EXPECT_FALSE(document.HasMember(member)) << member;
  }
  EXPECT_EQ(MessagesOf(document),
            (std::vector<std::string>{
                "Map and Load file failed, code: 206", "Map and Load file failed, code: 206",
                "Map and Load file failed, code: 206", "Get File Attributes failed, code: 206",
                "Open File failed.", "Get DLL Liste failed.",
                "GetRCData::Error Loading " + path + ", code: 206"}));
  // A path that was not cut has no such member.
  EXPECT_FALSE(ParseObject(ScanFile(path).text).HasMember("path_truncated"));
}

// The digest reads the whole file while the readers take its front from the digest's read and
// the rest where it lies: a file far longer than its front, its imports at its end.
TEST(FileObjectTest, DigestsAndReadsAFileLongerThanItsFront) {
  const Bytes bytes = FarImportsImage();
  const ImageObject object = ScanImage(bytes);
  EXPECT_EQ(String(Member(object.document, "md5")), Md5Of(bytes));
  EXPECT_EQ(object.scanned.outcome.bytes_read, bytes.size());
  const rapidjson::Value& dll = Member(Member(Member(object.document, "pe"), "imports"), "dlls")[0];
  EXPECT_EQ(String(Member(dll, "name")), "far.dll");
  EXPECT_EQ(String(Member(Member(dll, "functions")[0], "name")), "AtTheEnd");
}

// Listing each ordinal import one by one counts as the report's walk does, which counts a run
// of them in one step: random tables of names and ordinals, several DLLs sharing one.
TEST(FileObjectTest, CountsTheImportsAsTheReportDoes) {
  std::mt19937 random(11);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const bool pe32_plus = random() % 2 == 0;
    ImportTableBuilder imports(0x1000, pe32_plus);
    for (int dll = 0; dll < 1 + static_cast<int>(random() % 4); ++dll) {
      ImportedDll entry;
      entry.name = std::to_string(dll) + ".dll";
      for (int function = 0; function < static_cast<int>(random() % 300); ++function) {
        entry.functions.push_back(
            random() % 3 == 0 ? ImportThunk::ByName(std::to_string(function) + "F")
                              : ImportThunk::ByOrdinal(static_cast<std::uint16_t>(function)));
      }
      imports.AddDll(entry);
    }
    PeImageBuilder image = pe32_plus ? PeImageBuilder::Pe32Plus() : PeImageBuilder::Pe32();
    imports.AddTo(image);
    const Bytes bytes = image.Build();
    ReportText report;
    ErrorReporter errors;
    AppendImportList(report, errors, platform::ByteView(bytes.data(), bytes.size()));
    const std::string text = platform::WideCharToMultiByte(platform::CP_ACP, report.View());
    const ImageObject object = ScanImage(bytes);
    std::string counts;
    for (const rapidjson::Value& dll :
         Member(Member(Member(object.document, "pe"), "imports"), "dlls").GetArray()) {
      std::uint64_t ordinals = 0;
      for (const rapidjson::Value& function : Member(dll, "functions").GetArray()) {
        if (function.HasMember("ordinal")) ++ordinals;
      }
      EXPECT_EQ(ordinals, Member(dll, "ordinal_count").GetUint64());
      EXPECT_EQ(Member(dll, "functions").GetArray().Size(),
                Member(dll, "function_count").GetUint64());
      counts += "TAG_START_TEXT";
      counts += std::to_string(Member(dll, "function_count").GetUint64());
      counts += " functions imported (";
      counts += std::to_string(ordinals);
      counts += " ordinal)TAG_END_TEXT\n";
    }
    std::string report_counts;
    for (std::size_t at = text.find("TAG_START_TEXT"); at != std::string::npos;
         at = text.find("TAG_START_TEXT", at + 1)) {
      const std::size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end + 1 - at);
      if (line.find(" functions imported (") != std::string::npos) report_counts += line;
    }
    EXPECT_EQ(counts, report_counts);
  }
}

}  // namespace
}  // namespace tarvil::test
