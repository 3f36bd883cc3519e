// ImageConfigDumper: the load configuration of both layouts, found or not.
#include "image/image_config_dumper.h"

#include <gtest/gtest.h>

#include "tests/support/image_dumps.h"
#include "tests/support/load_config_builder.h"

namespace tarvil::test {
namespace {

const char kTitle[] = "TAG_START_TITLEImage ConfigInformation:TAG_END_TITLE\n";
const char kNotFound[] = "TAG_START_TEXTNot FoundTAG_END_TEXT\n";

// Values that differ in every field, with 64-bit ones above 32 bits.
LoadConfigValues DistinctValues() {
  LoadConfigValues values;
  values.TimeDateStamp = 0x11111111;
  values.MajorVersion = 0x0202;
  values.MinorVersion = 0x0303;
  values.GlobalFlagsClear = 0x44444444;
  values.GlobalFlagsSet = 0x55555555;
  values.CriticalSectionDefaultTimeout = 0x66666666;
  values.DeCommitFreeBlockThreshold = 0x0000000A77777777ull;
  values.DeCommitTotalFreeThreshold = 0x0000000B88888888ull;
  values.LockPrefixTable = 0x0000000C99999999ull;
  values.MaximumAllocationSize = 0x0000000DAAAAAAAAull;
  values.VirtualMemoryThreshold = 0x0000000EBBBBBBBBull;
  values.ProcessAffinityMask = 0x0000000FCCCCCCCCull;
  values.ProcessHeapFlags = 0xDDDDDDDD;
  values.CSDVersion = 0x0100;
  values.Reserved1 = 0x0E0E;
  values.EditList = 0x00000010FFFFFFFFull;
  values.SecurityCookie = 0x1234;
  return values;
}

const char kPe32Fields[] =
    "TAG_START_TEXTTimeDateStamp: 11111111TAG_END_TEXT\n"
    "TAG_START_TEXTMajorVersion: 00000202TAG_END_TEXT\n"
    "TAG_START_TEXTMinorVersion: 00000303TAG_END_TEXT\n"
    "TAG_START_TEXTGlobalFlagsClear: 44444444TAG_END_TEXT\n"
    "TAG_START_TEXTGlobalFlagsSet: 55555555TAG_END_TEXT\n"
    "TAG_START_TEXTCriticalSectionDefaultTimeout: 66666666TAG_END_TEXT\n"
    "TAG_START_TEXTDeCommitFreeBlockThreshold: 77777777TAG_END_TEXT\n"
    "TAG_START_TEXTDeCommitTotalFreeThreshold: 88888888TAG_END_TEXT\n"
    "TAG_START_TEXTLockPrefixTable: 99999999TAG_END_TEXT\n"
    "TAG_START_TEXTMaximumAllocationSize: AAAAAAAATAG_END_TEXT\n"
    "TAG_START_TEXTVirtualMemoryThreshold: BBBBBBBBTAG_END_TEXT\n"
    "TAG_START_TEXTProcessAffinityMask: CCCCCCCCTAG_END_TEXT\n"
    "TAG_START_TEXTProcessHeapFlags: DDDDDDDDTAG_END_TEXT\n"
    "TAG_START_TEXTCSDVersion: 00000100TAG_END_TEXT\n"
    "TAG_START_TEXTReserved1: 00000E0ETAG_END_TEXT\n"
    "TAG_START_TEXTEditList: FFFFFFFFTAG_END_TEXT\n";

const char kPe32PlusFields[] =
    "TAG_START_TEXTTimeDateStamp: 11111111TAG_END_TEXT\n"
    "TAG_START_TEXTMajorVersion: 00000202TAG_END_TEXT\n"
    "TAG_START_TEXTMinorVersion: 00000303TAG_END_TEXT\n"
    "TAG_START_TEXTGlobalFlagsClear: 44444444TAG_END_TEXT\n"
    "TAG_START_TEXTGlobalFlagsSet: 55555555TAG_END_TEXT\n"
    "TAG_START_TEXTCriticalSectionDefaultTimeout: 66666666TAG_END_TEXT\n"
    "TAG_START_TEXTDeCommitFreeBlockThreshold: A77777777TAG_END_TEXT\n"
    "TAG_START_TEXTDeCommitTotalFreeThreshold: B88888888TAG_END_TEXT\n"
    "TAG_START_TEXTLockPrefixTable: C99999999TAG_END_TEXT\n"
    "TAG_START_TEXTMaximumAllocationSize: DAAAAAAAATAG_END_TEXT\n"
    "TAG_START_TEXTVirtualMemoryThreshold: EBBBBBBBBTAG_END_TEXT\n"
    "TAG_START_TEXTProcessAffinityMask: FCCCCCCCCTAG_END_TEXT\n"
    "TAG_START_TEXTProcessHeapFlags: DDDDDDDDTAG_END_TEXT\n"
    "TAG_START_TEXTCSDVersion: 00000100TAG_END_TEXT\n"
    "TAG_START_TEXTReserved1: 00000E0ETAG_END_TEXT\n"
    "TAG_START_TEXTEditList: 10FFFFFFFFTAG_END_TEXT\n";

TEST(ImageConfigDumperTest, RecordIsReadInTheImagesLayout) {
  for (const bool pe32_plus : {false, true}) {
    SCOPED_TRACE(pe32_plus ? "PE32+" : "PE32");
    PeImageBuilder builder = pe32_plus ? PeImageBuilder::Pe32Plus() : PeImageBuilder::Pe32();
    AddLoadConfig(builder, LoadConfigRecord(pe32_plus, DistinctValues()));
    const ImageDumps dumps = ReadImage(builder.Build());
    EXPECT_EQ(dumps.load_config, kTitle + std::string(pe32_plus ? kPe32PlusFields : kPe32Fields));
    EXPECT_FALSE(dumps.cut);
  }
}

// A Size field shorter than the record copies only that many bytes; the rest shows as zero.
TEST(ImageConfigDumperTest, ShortSizeFieldLimitsTheCopy) {
  LoadConfigValues values = DistinctValues();
  values.Size = 32;  // up to and with DeCommitTotalFreeThreshold in PE32
  PeImageBuilder builder = PeImageBuilder::Pe32();
  AddLoadConfig(builder, LoadConfigRecord(false, values));
  const ImageDumps dumps = ReadImage(builder.Build());
  EXPECT_EQ(Between(dumps.load_config, "DeCommitTotalFreeThreshold: 88888888TAG_END_TEXT\n", ""),
            "TAG_START_TEXTLockPrefixTable: 00000000TAG_END_TEXT\n"
            "TAG_START_TEXTMaximumAllocationSize: 00000000TAG_END_TEXT\n"
            "TAG_START_TEXTVirtualMemoryThreshold: 00000000TAG_END_TEXT\n"
            "TAG_START_TEXTProcessAffinityMask: 00000000TAG_END_TEXT\n"
            "TAG_START_TEXTProcessHeapFlags: 00000000TAG_END_TEXT\n"
            "TAG_START_TEXTCSDVersion: 00000000TAG_END_TEXT\n"
            "TAG_START_TEXTReserved1: 00000000TAG_END_TEXT\n"
            "TAG_START_TEXTEditList: 00000000TAG_END_TEXT\n");
}

// A structure cut by the end of the file copies what is there; fewer than 4 bytes is none.
TEST(ImageConfigDumperTest, StructureCutByTheEndOfTheFile) {
  PeImageBuilder probe = PeImageBuilder::Pe32Plus();
  AddLoadConfig(probe, LoadConfigRecord(true, DistinctValues()));
  const std::uint64_t record_offset = 0x400;  // the first section's raw data
  struct CutCase {
    std::uint64_t kept;  // bytes of the record left in the file
    std::string expected;
  };
  const CutCase cases[] = {
      {3, kNotFound},
      {4, "TAG_START_TEXTTimeDateStamp: 00000000TAG_END_TEXT\n"},
      {10,
       "TAG_START_TEXTTimeDateStamp: 11111111TAG_END_TEXT\n"
       "TAG_START_TEXTMajorVersion: 00000202TAG_END_TEXT\n"
       "TAG_START_TEXTMinorVersion: 00000000TAG_END_TEXT\n"},
  };
  for (const CutCase& cut : cases) {
    SCOPED_TRACE(cut.kept);
    PeImageBuilder builder = probe;
    builder.TruncateAt(record_offset + cut.kept);
    const ImageDumps dumps = ReadImage(builder.Build());
    EXPECT_EQ(dumps.load_config.substr(0, std::string(kTitle).size() + cut.expected.size()),
              kTitle + cut.expected);
    if (cut.kept >= 4) {
      EXPECT_NE(dumps.load_config.find("TAG_START_TEXTEditList: 00000000TAG_END_TEXT\n"),
                std::string::npos);
    }
  }
}

TEST(ImageConfigDumperTest, NotFoundCases) {
  struct NotFoundCase {
    const char* what;
    void (*setup)(PeImageBuilder&);
  };
  const NotFoundCase cases[] = {
      {"no directory entry", [](PeImageBuilder&) {}},
      {"entry with size 0",
       [](PeImageBuilder& b) {
         AddLoadConfig(b, LoadConfigRecord(false, DistinctValues())).DataDirectory(10, 0x2000, 0);
       }},
      {"entry with address 0",
       [](PeImageBuilder& b) {
         AddLoadConfig(b, LoadConfigRecord(false, DistinctValues())).DataDirectory(10, 0, 72);
       }},
      {"address in no section",
       [](PeImageBuilder& b) {
         AddLoadConfig(b, LoadConfigRecord(false, DistinctValues())).DataDirectory(10, 0x9000, 72);
       }},
      {"fewer than 4 bytes left in the file",
       [](PeImageBuilder& b) {
         b.AddSection({".rdata", 0x2000, 0x100, 0x1000, 0x200, 0x40000040, {}})
             .DataDirectory(10, 0x2000, 72)
             .TruncateAt(0x1003);
       }},
  };
  for (const NotFoundCase& not_found : cases) {
    SCOPED_TRACE(not_found.what);
    PeImageBuilder builder = PeImageBuilder::Pe32();
    not_found.setup(builder);
    const ImageDumps dumps = ReadImage(builder.Build());
    EXPECT_EQ(dumps.load_config, kTitle + std::string(kNotFound));
    EXPECT_FALSE(dumps.cut);
  }
}

// The loader's rule: the first section with VirtualAddress <= rva < VirtualAddress +
// max(VirtualSize, SizeOfRawData), in table order.
TEST(ImageConfigDumperTest, SectionIsFoundTheLoadersWay) {
  PeImageBuilder builder = PeImageBuilder::Pe32Plus();
  Bytes first(0x200, 0);
  const Bytes record = LoadConfigRecord(true, DistinctValues());
  std::copy(record.begin(), record.end(), first.begin() + 0x100);
  // VirtualSize 0x10 but raw data 0x200: the rva 0x2100 still lies inside.
  builder.AddSection({".first", 0x2000, 0x10, 0, 0x200, 0x40000040, first});
  LoadConfigValues other = DistinctValues();
  other.TimeDateStamp = 0x22222222;
  Bytes second(0x200, 0);
  const Bytes other_record = LoadConfigRecord(true, other);
  std::copy(other_record.begin(), other_record.end(), second.begin());
  builder.AddSection({".second", 0x2100, 0x200, 0, 0, 0x40000040, second});
  builder.DataDirectory(10, 0x2100, 112);
  const ImageDumps dumps = ReadImage(builder.Build());
  EXPECT_EQ(dumps.load_config, kTitle + std::string(kPe32PlusFields));
}

}  // namespace
}  // namespace tarvil::test
