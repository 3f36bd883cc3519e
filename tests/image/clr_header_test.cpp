// The CLR header reader on builder images: the header, its flags, the metadata version, and the
// hostile roots (outside the file, a version length of 2^32-1, no "BSJB").
#include "image/clr_header.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/clr_builder.h"
#include "tests/support/directory_facts_recorder.h"
#include "tests/support/pe_image_builder.h"

namespace tarvil::test {
namespace {

constexpr std::uint32_t kClrRva = 0x2000;
constexpr std::uint64_t kClrRaw = 0x400;

class ClrLayoutTest : public testing::TestWithParam<bool> {};

TEST_P(ClrLayoutTest, HeaderFlagsAndMetadataVersionAreRead) {
  PeImageBuilder image = GetParam() ? PeImageBuilder::Pe32Plus() : PeImageBuilder::Pe32();
  ClrValues values;
  values.Flags = 0x0002000B;  // IL only, 32-bit required, strong-name signed, 32-bit preferred
  values.StrongNameSignatureRva = 0x2100;
  values.StrongNameSignatureSize = 0x80;
  AddClr(image, values);
  const RecordedClr got = RecordClr(image.Build());

  ASSERT_TRUE(got.header_seen);
  const ClrHeaderFacts& facts = got.facts;
  EXPECT_EQ(facts.directory.VirtualAddress, kClrRva);
  EXPECT_EQ(facts.directory.Size, 72u);
  EXPECT_EQ(facts.offset, kClrRaw);
  EXPECT_EQ(facts.header.cb, 72u);
  EXPECT_EQ(facts.header.MajorRuntimeVersion, 2);
  EXPECT_EQ(facts.header.MinorRuntimeVersion, 5);
  EXPECT_EQ(facts.header.Flags, 0x0002000Bu);
  EXPECT_EQ(facts.header.EntryPointToken, 0x06000001u);
  EXPECT_EQ(facts.header.MetaData.VirtualAddress, kClrRva + kClrMetadataOffset);
  EXPECT_EQ(facts.header.StrongNameSignature.VirtualAddress, 0x2100u);
  EXPECT_EQ(facts.header.StrongNameSignature.Size, 0x80u);
  EXPECT_EQ(facts.metadata_offset, kClrRaw + kClrMetadataOffset);
  ASSERT_TRUE(facts.metadata);
  EXPECT_EQ(facts.metadata->Signature, kMetadataSignature);
  EXPECT_EQ(facts.metadata->MajorVersion, 1);
  EXPECT_EQ(facts.metadata->MinorVersion, 1);
  EXPECT_EQ(facts.metadata->Length, 12u);
  EXPECT_EQ(got.version, "v4.0.30319");
  EXPECT_TRUE(got.problems.empty());
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, ClrLayoutTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& layout) {
                           return layout.param ? "Pe32Plus" : "Pe32";
                         });

// Metadata roots that cannot be read whole: the header's facts come, with as much of the root as
// lies in the file and the metadata's range, and one problem.
TEST(ClrHeaderTest, HostileMetadataRootsGiveWhatCanBeRead) {
  struct Case {
    const char* what;
    ClrValues values;
    bool exact_raw_size;
    bool root_read;
    std::optional<std::string> version;
    std::vector<ClrProblemKind> problems;
  };
  ClrValues outside;
  outside.MetaDataRva = 0x90000;
  ClrValues endless;
  endless.Length = 0xFFFFFFFFu;
  ClrValues unsigned_root;
  unsigned_root.Signature = 0x12345678;
  ClrValues unterminated;
  unterminated.version = "v4.0";
  unterminated.Length = 4;  // no room left for the terminator
  ClrValues past_size;
  past_size.MetaDataSize = 20;  // the version's first four bytes only
  ClrValues long_version;
  long_version.version = std::string(300, 'v');
  ClrValues cut_root;
  cut_root.MetaDataRva = kClrRva + kClrMetadataOffset + 16 + 12 + 4 - 8;  // 8 bytes before the end
  const Case cases[] = {
      {"metadata in no section",
       outside,
       false,
       false,
       std::nullopt,
       {ClrProblemKind::kMetadataNotInSection}},
      {"version length 2^32-1",
       endless,
       false,
       true,
       "v4.0.30319",
       {ClrProblemKind::kVersionLengthPastMetadata}},
      {"no BSJB", unsigned_root, false, true, std::nullopt, {ClrProblemKind::kNoMetadataSignature}},
      {"version without terminator", unterminated, false, true, "v4.0", {}},
      {"version past the metadata's size",
       past_size,
       false,
       true,
       "v4.0",
       {ClrProblemKind::kVersionLengthPastMetadata}},
      {"version past the format's limit",
       long_version,
       false,
       true,
       std::string(kMetadataVersionLimit, 'v'),
       {ClrProblemKind::kVersionLengthPastMetadata}},
      {"root cut by the end of the file",
       cut_root,
       true,
       false,
       std::nullopt,
       {ClrProblemKind::kMetadataPastEndOfFile}},
  };
  for (const Case& test : cases) {
    PeImageBuilder image = PeImageBuilder::Pe32();
    AddClr(image, test.values, kClrRva, test.exact_raw_size);
    const RecordedClr got = RecordClr(image.Build());
    EXPECT_TRUE(got.header_seen) << test.what;
    EXPECT_EQ(got.facts.metadata.has_value(), test.root_read) << test.what;
    EXPECT_EQ(got.version, test.version) << test.what;
    EXPECT_EQ(got.problems, test.problems) << test.what;
  }
}

TEST(ClrHeaderTest, UnreachableHeadersAreOneProblem) {
  PeImageBuilder in_no_section = PeImageBuilder::Pe32Plus();
  AddClr(in_no_section, {});
  in_no_section.DataDirectory(14, 0x90000, 72);
  const RecordedClr outside = RecordClr(in_no_section.Build());
  EXPECT_FALSE(outside.header_seen);
  EXPECT_EQ(outside.problems, (std::vector<ClrProblemKind>{ClrProblemKind::kNotInSection}));

  PeImageBuilder cut = PeImageBuilder::Pe32Plus();
  AddClr(cut, {});
  cut.TruncateAt(kClrRaw + 71);
  const RecordedClr got = RecordClr(cut.Build());
  EXPECT_FALSE(got.header_seen);
  EXPECT_EQ(got.problems, (std::vector<ClrProblemKind>{ClrProblemKind::kPastEndOfFile}));

  PeImageBuilder absent = PeImageBuilder::Pe32Plus();
  AddClr(absent, {});
  absent.Optional(OptionalField::kNumberOfRvaAndSizes, 14);
  const RecordedClr none = RecordClr(absent.Build());
  EXPECT_FALSE(none.header_seen);
  EXPECT_TRUE(none.problems.empty());
}

}  // namespace
}  // namespace tarvil::test
