// The TLS reader on builder images: the record of either layout, its callbacks, and the hostile
// arrays (no end, below ImageBase, outside every section).
#include "image/tls_directory.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/directory_facts_recorder.h"
#include "tests/support/pe_image_builder.h"
#include "tests/support/tls_builder.h"

namespace tarvil::test {
namespace {

constexpr std::uint32_t kTlsRva = 0x6000;
constexpr std::uint64_t kTlsRaw = 0x400;

class TlsLayoutTest : public testing::TestWithParam<bool> {};

TEST_P(TlsLayoutTest, FieldsAndCallbacksAreReadInTheLayoutsWordSize) {
  const bool wide = GetParam();
  PeImageBuilder image = wide ? PeImageBuilder::Pe32Plus() : PeImageBuilder::Pe32();
  const std::uint64_t base = wide ? 0x140000000ull : 0x400000;
  TlsValues values;
  values.StartAddressOfRawData = base + 0x7000;
  values.EndAddressOfRawData = base + 0x7010;
  values.AddressOfIndex = base + 0x8000;
  values.SizeOfZeroFill = 0x20;
  values.Characteristics = 0x00300000;  // IMAGE_SCN_ALIGN_4BYTES
  // The last callback lies below the base: it is handed, without an RVA.
  values.callbacks = {base + 0x1000, base + 0x1010, 0x1000};
  AddTls(image, values);
  const RecordedTls got = RecordTls(image.Build());

  ASSERT_TRUE(got.directory_seen);
  const TlsDirectoryFacts& facts = got.facts;
  EXPECT_EQ(facts.directory.VirtualAddress, kTlsRva);
  EXPECT_EQ(facts.directory.Size, wide ? 40u : 24u);
  EXPECT_EQ(facts.offset, kTlsRaw);
  EXPECT_EQ(facts.fields.StartAddressOfRawData, base + 0x7000);
  EXPECT_EQ(facts.fields.EndAddressOfRawData, base + 0x7010);
  EXPECT_EQ(facts.fields.AddressOfIndex, base + 0x8000);
  EXPECT_EQ(facts.fields.AddressOfCallBacks, base + kTlsRva + kTlsCallbackArrayOffset);
  EXPECT_EQ(facts.fields.SizeOfZeroFill, 0x20u);
  EXPECT_EQ(facts.fields.Characteristics, 0x00300000u);
  EXPECT_EQ(facts.callbacks_rva, kTlsRva + kTlsCallbackArrayOffset);
  EXPECT_EQ(facts.callbacks_offset, kTlsRaw + kTlsCallbackArrayOffset);
  EXPECT_EQ(got.callbacks, (std::vector<std::uint64_t>{base + 0x1000, base + 0x1010, 0x1000}));
  EXPECT_EQ(got.callback_rvas,
            (std::vector<std::optional<std::uint32_t>>{0x1000, 0x1010, std::nullopt}));
  EXPECT_TRUE(got.problems.empty());
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, TlsLayoutTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& layout) {
                           return layout.param ? "Pe32Plus" : "Pe32";
                         });

// The layout is the caller's: a PE32 image read as PE32+ takes the 40-byte record.
TEST(TlsDirectoryTest, TheRecordIsReadInTheLayoutGiven) {
  PeImageBuilder image = PeImageBuilder::Pe32();
  TlsValues values;
  values.StartAddressOfRawData = 0x11111111;
  values.EndAddressOfRawData = 0x22222222;
  values.callbacks = {0x401000};
  AddTls(image, values);
  const Bytes bytes = image.Build();
  const platform::ByteView file(bytes.data(), bytes.size());
  // The headers read as PE32+, whatever the Magic says.
  const auto as_pe32_plus = [](platform::ByteView view) {
    platform::ImageFrame frame = platform::ReadImageFrame(view);
    frame.headers.layout = platform::OptionalHeaderLayout::kPe32Plus;
    return frame;
  };
  TlsRecorder recorder;
  ReadTlsDirectory(file, as_pe32_plus(file), recorder);
  // PE32+ places NumberOfRvaAndSizes where PE32 has entry 1's Size, and its data directories
  // 16 bytes further on: its entry 9 is PE32's entry 11.
  EXPECT_FALSE(recorder.result.directory_seen);
  image.DataDirectory(1, 0, 16);
  image.DataDirectory(11, kTlsRva, 40);
  const Bytes moved = image.Build();
  const platform::ByteView moved_file(moved.data(), moved.size());
  TlsRecorder wide;
  ReadTlsDirectory(moved_file, as_pe32_plus(moved_file), wide);
  ASSERT_TRUE(wide.result.directory_seen);
  EXPECT_EQ(wide.result.facts.fields.StartAddressOfRawData, 0x2222222211111111ull);
}

TEST(TlsDirectoryTest, NoCallbackArrayIsNoProblem) {
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  TlsValues values;
  values.AddressOfCallBacks = 0;
  AddTls(image, values);
  const RecordedTls got = RecordTls(image.Build());
  ASSERT_TRUE(got.directory_seen);
  EXPECT_EQ(got.facts.callbacks_rva, std::nullopt);
  EXPECT_TRUE(got.callbacks.empty());
  EXPECT_TRUE(got.problems.empty());
}

// Arrays that cannot be read: the record's facts come, then one problem.
TEST(TlsDirectoryTest, UnreachableCallbackArraysAreOneProblem) {
  struct Case {
    const char* what;
    std::uint64_t address_of_callbacks;
    TlsProblemKind kind;
  };
  const Case cases[] = {
      {"below ImageBase", 0x1000, TlsProblemKind::kCallbacksBelowImageBase},
      {"4 GiB above ImageBase", 0x140000000ull + 0x100000000ull,
       TlsProblemKind::kCallbacksOutsideImage},
      {"in no section", 0x140000000ull + 0x90000, TlsProblemKind::kCallbacksNotInSection},
  };
  for (const Case& test : cases) {
    PeImageBuilder image = PeImageBuilder::Pe32Plus();
    TlsValues values;
    values.AddressOfCallBacks = test.address_of_callbacks;
    values.callbacks = {0x140001000ull};
    AddTls(image, values);
    const RecordedTls got = RecordTls(image.Build());
    EXPECT_TRUE(got.directory_seen) << test.what;
    EXPECT_TRUE(got.callbacks.empty()) << test.what;
    EXPECT_EQ(got.problems, (std::vector<RecordedTlsProblem>{{test.kind, std::nullopt, 0}}))
        << test.what;
  }
}

TEST(TlsDirectoryTest, AnArrayWithoutEndStopsAtTheEndOfTheFile) {
  PeImageBuilder image = PeImageBuilder::Pe32();
  TlsValues values;
  values.callbacks = std::vector<std::uint64_t>(100, 0x401000);
  values.terminated = false;
  AddTls(image, values, kTlsRva, true);
  const Bytes bytes = image.Build();
  ASSERT_EQ(bytes.size(), kTlsRaw + kTlsCallbackArrayOffset + 400);
  const RecordedTls got = RecordTls(bytes);
  EXPECT_EQ(got.callbacks.size(), 100u);
  EXPECT_EQ(got.problems, (std::vector<RecordedTlsProblem>{
                              {TlsProblemKind::kCallbacksPastEndOfFile, bytes.size(), 100}}));
}

TEST(TlsDirectoryTest, AnArrayLongerThanTheLimitStopsThere) {
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  TlsValues values;
  values.callbacks = std::vector<std::uint64_t>(kTlsCallbackLimit + 5, 0x140001000ull);
  AddTls(image, values);
  const RecordedTls got = RecordTls(image.Build());
  EXPECT_EQ(got.callbacks.size(), kTlsCallbackLimit);
  EXPECT_EQ(got.problems,
            (std::vector<RecordedTlsProblem>{
                {TlsProblemKind::kCallbacksPastLimit,
                 kTlsRaw + kTlsCallbackArrayOffset + 8 * std::uint64_t{kTlsCallbackLimit},
                 kTlsCallbackLimit}}));
  EXPECT_EQ(RecordTls(image.Build(), 3).callbacks.size(), 3u);
}

TEST(TlsDirectoryTest, UnreachableRecordsAreOneProblem) {
  PeImageBuilder in_no_section = PeImageBuilder::Pe32Plus();
  AddTls(in_no_section, {});
  in_no_section.DataDirectory(9, 0x90000, 40);
  EXPECT_EQ(RecordTls(in_no_section.Build()).problems,
            (std::vector<RecordedTlsProblem>{{TlsProblemKind::kNotInSection, std::nullopt, 0}}));

  PeImageBuilder cut = PeImageBuilder::Pe32Plus();
  AddTls(cut, {});
  cut.TruncateAt(kTlsRaw + 39);
  const RecordedTls got = RecordTls(cut.Build());
  EXPECT_FALSE(got.directory_seen);
  EXPECT_EQ(got.problems,
            (std::vector<RecordedTlsProblem>{{TlsProblemKind::kPastEndOfFile, kTlsRaw, 0}}));
}

}  // namespace
}  // namespace tarvil::test
