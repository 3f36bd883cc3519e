// The fact parts of an image's object: the import hash from the import walk, null parts, caps,
// and the readers' facts in their JSON shapes.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <functional>
#include <string>
#include <vector>

#include "filefacts/md5_digest.h"
#include "image/import_hash.h"
#include "scan/json_writer.h"
#include "scan/pe_object.h"
#include "scan/scan_limits.h"
#include "scan/scan_messages.h"
#include "tests/scan/fact_scan_images.h"
#include "tests/scan/scan_images.h"
#include "tests/scan/scan_test_support.h"
#include "tests/support/debug_directory_builder.h"

namespace tarvil::test {
namespace {

std::string Text(const rapidjson::Value& value) {
  return value.IsString() ? std::string(value.GetString(), value.GetStringLength()) : "<none>";
}

std::string Serialized(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return buffer.GetString();
}

// The import hash of a list as it was built.
std::string BuiltListHash(const std::vector<ImportedDll>& dlls) {
  ImportHash<Md5Digest> hash;
  const auto view = [](const std::string& text) {
    return platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  for (const ImportedDll& dll : dlls) {
    hash.AddDll(view(dll.name));
    for (const ImportThunk& thunk : dll.functions) {
      const bool added = thunk.kind == ImportThunk::Kind::kByOrdinal
                             ? hash.AddOrdinal(static_cast<std::uint16_t>(thunk.value))
                             : hash.AddFunction(view(thunk.name));
      EXPECT_TRUE(added);
    }
  }
  const std::optional<std::array<std::uint8_t, 16>> digest = hash.Final();
  return digest ? ImportHashHex(*digest) : "given up";
}

TEST(FactMembersTest, TheImportHashIsThatOfTheListTheImportWalkReads) {
  for (const FactImage& image : FactImages()) {
    if (image.imports.empty()) continue;
    SCOPED_TRACE(image.name);
    EXPECT_EQ(Text(Pe(ImageObjectOf(image.bytes))["imphash"]), BuiltListHash(image.imports));
  }
}

// Past the imports' cap the walk goes on for the hash alone: the hash is the same under any cap.
TEST(FactMembersTest, TheImportHashTakesTheWholeListPastTheImportsCap) {
  const std::vector<Bytes> images = {FullImage(true), SharedOrdinalTablesImage(3, 500),
                                     ImageWithImportName(std::string(3000, 'x'))};
  for (const Bytes& bytes : images) {
    const rapidjson::Document whole = ImageObjectOf(bytes);
    const rapidjson::Document cut = ImageObjectOf(bytes, 600);
    ASSERT_TRUE(Pe(whole)["imphash"].IsString());
    EXPECT_FALSE(Pe(whole)["imports"].HasMember("truncated"));
    EXPECT_TRUE(Pe(cut)["imports"].HasMember("truncated"));
    EXPECT_EQ(Text(Pe(cut)["imphash"]), Text(Pe(whole)["imphash"]));
  }
}

Bytes ImageImportingFrom(const std::string& dll_name) {
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  ImportTableBuilder imports(0x3000, true);
  imports.AddDll({.name = dll_name, .functions = {ImportThunk::ByName("F", 1)}});
  imports.AddTo(image);
  return image.Build();
}

// Two DLLs, the first of whose lookup or address table lies at an RVA no section holds. Without
// the address table its functions cannot be read, and the second DLL's alone would make a hash of
// another list; without the lookup table the loader reads them from the address table.
Bytes ImageWithUnplacedTable(bool lookup) {
  PeImageBuilder image = PeImageBuilder::Pe32();
  ImportTableBuilder imports(0x3000, false);
  ImportedDll unplaced{.name = "kernel32.dll", .functions = {ImportThunk::ByName("ExitProcess")}};
  (lookup ? unplaced.original_first_thunk : unplaced.first_thunk) = 0x7FFF0000;
  imports.AddDll(std::move(unplaced));
  imports.AddDll({.name = "user32.dll", .functions = {ImportThunk::ByName("MessageBoxW")}});
  imports.AddTo(image);
  return image.Build();
}

// A DLL of two functions whose address table lies in the last four bytes of the file: the
// report's walk reaches its first function only, the loader's list has both.
Bytes ImageWithCutAddressTable() {
  PeImageBuilder image = PeImageBuilder::Pe32();
  ImportTableBuilder imports(0x3000, false);
  imports.AddDll({.name = "kernel32.dll",
                  .functions = {ImportThunk::ByName("ExitProcess"), ImportThunk::ByName("Sleep")},
                  .first_thunk = 0x8000});
  imports.AddTo(image);
  image.AddSection({".cut", 0x8000, 0x1000, 0x4000, 0x200, 0x40000040, Bytes(4, 0x11)});
  image.TruncateAt(0x4004);
  return image.Build();
}

TEST(FactMembersTest, TheImportHashIsNullWithoutAWholeList) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"no imports", PeImageBuilder::Pe32().Build()},
      {"a DLL name longer than the hash takes", ImageImportingFrom(std::string(5000, 'x'))},
      {"a DLL whose address table lies in no section", ImageWithUnplacedTable(false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(Pe(ImageObjectOf(c.bytes))["imphash"].IsNull());
  }
}

// The scan's list is the loader's: where the lookup table lies nowhere, the loader reads the
// names from the address table; an address table that the end of the file cuts is the zeros the
// loader writes into, and the lookup table lists every function.
TEST(FactMembersTest, TheImportHashIsThatOfTheLoadersList) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::vector<ImportedDll> list;
  };
  const Case cases[] = {
      {"a DLL whose lookup table lies in no section",
       ImageWithUnplacedTable(true),
       {{.name = "kernel32.dll", .functions = {ImportThunk::ByName("ExitProcess")}},
        {.name = "user32.dll", .functions = {ImportThunk::ByName("MessageBoxW")}}}},
      {"a DLL whose address table the end of the file cuts",
       ImageWithCutAddressTable(),
       {{.name = "kernel32.dll",
         .functions = {ImportThunk::ByName("ExitProcess"), ImportThunk::ByName("Sleep")}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const rapidjson::Document object = ImageObjectOf(c.bytes);
    EXPECT_EQ(Text(Pe(object)["imphash"]), BuiltListHash(c.list));
    EXPECT_EQ(Text(Pe(object)["imports"]["rule"]), "loader");
  }
}

TEST(FactMembersTest, AnImageWithoutTheTablesHasNullPartsAndNoOverlay) {
  for (const Bytes& bytes : {PeImageBuilder::Pe32().Build(), PeImageBuilder::Pe32Plus().Build()}) {
    const rapidjson::Document object = ImageObjectOf(bytes);
    for (const char* part :
         {"exports", "delay_imports", "tls", "debug", "clr", "rich", "certificates"}) {
      EXPECT_TRUE(Pe(object)[part].IsNull()) << part;
    }
    const rapidjson::Value& overlay = Pe(object)["overlay"];
    EXPECT_FALSE(overlay.HasMember("offset"));
    EXPECT_EQ(overlay["size"].GetUint64(), 0u);
    EXPECT_EQ(overlay["raw_data_end"].GetUint64(), bytes.size());
  }
}

// Where the image's data ends is never past the end of the file, whatever the headers claim.
TEST(FactMembersTest, TheOverlaysDataEndLiesInTheFile) {
  struct Case {
    const char* what;
    std::function<void(PeImageBuilder&)> change;
  };
  const Case cases[] = {
      {"a section whose raw data claims past the end",
       [](PeImageBuilder& image) {
         image.AddSection({".big", 0x2000, 0x10, 0x400, 0xFFFFFFFF, 0x40000040, {}});
       }},
      {"a section table that runs past the end",
       [](PeImageBuilder& image) { image.NumberOfSections(0xFFFF); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PeImageBuilder image = PeImageBuilder::Pe32();
    image.AddSection({".text", 0x1000, 0x100, 0, 0, 0x60000020, Bytes(0x100, 1)});
    c.change(image);
    const Bytes bytes = image.Build();
    const rapidjson::Document object = ImageObjectOf(bytes);
    const rapidjson::Value& overlay = Pe(object)["overlay"];
    ASSERT_TRUE(overlay.IsObject());
    EXPECT_LE(overlay["raw_data_end"].GetUint64(), bytes.size());
    EXPECT_EQ(overlay["size"].GetUint64(), bytes.size() - overlay["raw_data_end"].GetUint64());
  }
}

// Each part ends at its cap and says so; what it holds then is the start of what it holds whole.
TEST(FactMembersTest, EveryPartStopsAtItsCapAndSaysSo) {
  constexpr std::uint64_t kCap = 8192;
  for (const HostileFactImage& image : HostileFactImages(1024 * 1024)) {
    SCOPED_TRACE(image.name);
    const rapidjson::Document cut = ImageObjectOf(image.bytes, kCap);
    const rapidjson::Document whole = ImageObjectOf(image.bytes, 4 * 1024 * 1024);
    const rapidjson::Value& cut_part = Pe(cut)[image.part];
    const rapidjson::Value& whole_part = Pe(whole)[image.part];
    ASSERT_TRUE(cut_part.IsObject());
    EXPECT_LE(Serialized(cut_part).size(), kCap);
    if (!cut_part.HasMember("entries")) continue;  // the CLR header has no list
    EXPECT_TRUE(cut_part.HasMember("truncated"));
    const auto& cut_entries = cut_part["entries"].GetArray();
    const auto& whole_entries = whole_part["entries"].GetArray();
    ASSERT_LE(cut_entries.Size(), whole_entries.Size());
    // The last element kept may be one closed early (an export's names).
    for (rapidjson::SizeType i = 0; i + 1 < cut_entries.Size(); ++i) {
      EXPECT_EQ(Serialized(cut_entries[i]), Serialized(whole_entries[i])) << i;
    }
  }
}

TEST(FactMembersTest, TheLinkTimeIsATimeUnlessTheBuildIsReproducible) {
  EXPECT_EQ(Text(Pe(ImageObjectOf(FullImage(true)))["file_header_time"]),
            "2021-08-23T06:51:19.0000000Z");
  for (const FactImage& image : FactImages()) {
    if (image.name != "debug_rsds64.exe") continue;  // it has a REPRO entry
    EXPECT_TRUE(Pe(ImageObjectOf(image.bytes))["file_header_time"].IsNull());
  }
}

// Whether the build is reproducible is the debug walk's fact, whatever of its list the cap keeps:
// a REPRO entry behind the cap still makes the link time a hash.
TEST(FactMembersTest, AReproEntryBehindTheDebugListsCapStillMakesTheLinkTimeAHash) {
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  image.TimeDateStamp(0x61234567);
  DebugDirectoryBuilder debug(0x1000, 0x400);
  DebugEntrySpec codeview;
  codeview.codeview = CodeViewSpec{true, {}, 0, 1, std::string(300, 'p')};
  for (int i = 0; i < 40; ++i) debug.AddEntry(codeview);
  DebugEntrySpec repro;
  repro.type = 16;
  debug.AddEntry(repro).AddTo(image);
  const Bytes bytes = image.Build();
  for (const std::uint64_t cap : {std::uint64_t{8192}, std::uint64_t{4} * 1024 * 1024}) {
    SCOPED_TRACE(cap);
    const rapidjson::Document object = ImageObjectOf(bytes, cap);
    const rapidjson::Value& part = Pe(object)["debug"];
    ASSERT_TRUE(part.IsObject());
    EXPECT_EQ(part.HasMember("truncated"), cap == 8192);
    EXPECT_EQ(part["entries"].GetArray().Size() < 41, cap == 8192);
    EXPECT_EQ(part["entries_read"].GetUint64(), 41u);
    EXPECT_TRUE(part["reproducible"].GetBool());
    EXPECT_TRUE(Pe(object)["file_header_time"].IsNull());
  }
}

TEST(FactMembersTest, TheCodeViewRecordTheFlagsAndReproAreGivenByName) {
  for (const FactImage& image : FactImages()) {
    if (image.name != "debug_rsds64.exe") continue;
    const rapidjson::Document object = ImageObjectOf(image.bytes);
    const rapidjson::Value& debug = Pe(object)["debug"];
    EXPECT_TRUE(debug["reproducible"].GetBool());
    const rapidjson::Value& entry = debug["entries"][0];
    EXPECT_EQ(Text(entry["Type"]["name"]), "IMAGE_DEBUG_TYPE_CODEVIEW");
    EXPECT_EQ(Text(entry["codeview"]["format"]), "RSDS");
    EXPECT_EQ(Text(entry["codeview"]["guid"]), "76543210-ba98-fedc-0123-456789abcdef");
  }
  const rapidjson::Document object = ImageObjectOf(ImageWithEveryDirectory(true, true));
  const rapidjson::Value& clr = Pe(object)["clr"];
  std::vector<std::string> flags;
  for (const rapidjson::Value& flag : clr["Flags"]["flags"].GetArray()) flags.push_back(Text(flag));
  EXPECT_EQ(flags,
            (std::vector<std::string>{"COMIMAGE_FLAGS_ILONLY", "COMIMAGE_FLAGS_32BITREQUIRED",
                                      "COMIMAGE_FLAGS_STRONGNAMESIGNED"}));
  const rapidjson::Value& exports = Pe(object)["exports"];
  EXPECT_EQ(Text(exports["dll_name"]), "every.dll");
  bool forwarder_seen = false;
  for (const rapidjson::Value& entry : exports["entries"].GetArray()) {
    if (entry.HasMember("forwarder")) {
      forwarder_seen = true;
      EXPECT_EQ(Text(entry["forwarder"]), "KERNEL32.Sleep");
    }
  }
  EXPECT_TRUE(forwarder_seen);
}

}  // namespace
}  // namespace tarvil::test
