// The image's frame as the scan hands it on: the section table read once, for every reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "pe/pe_layout.h"
#include "pe/pe_records.h"
#include "platform/byte_view.h"
#include "scan/json_writer.h"
#include "scan/object_budget.h"
#include "scan/pe_object.h"
#include "scan/scan_limits.h"
#include "scan/scan_messages.h"
#include "tests/scan/fact_scan_images.h"
#include "tests/scan/scan_test_support.h"

namespace tarvil::test {
namespace {

// Bytes served as a file's view is, counting how often each byte of one range is read.
class CountingSource final : public platform::ByteSource {
 public:
  CountingSource(const Bytes& bytes, std::uint64_t watched_start, std::uint64_t watched_end)
      : bytes_(bytes),
        start_(watched_start),
        end_(std::max(watched_start, watched_end)),
        reads_(static_cast<std::size_t>(end_ - start_), 0) {}

  void ReadAt(std::uint64_t offset, std::uint64_t length, std::uint8_t* out) const override {
    std::memcpy(out, bytes_.data() + offset, static_cast<std::size_t>(length));
    for (std::uint64_t at = std::max(offset, start_); at < std::min(offset + length, end_); ++at) {
      ++reads_[static_cast<std::size_t>(at - start_)];
    }
  }
  [[nodiscard]] int MostReads() const {
    return reads_.empty() ? 0 : *std::max_element(reads_.begin(), reads_.end());
  }
  void Forget() { std::fill(reads_.begin(), reads_.end(), 0); }

 private:
  const Bytes& bytes_;
  std::uint64_t start_;
  std::uint64_t end_;
  mutable std::vector<int> reads_;
};

// The members WriteImageMembers writes for `file`, with its frame found first.
std::string MembersText(platform::ByteView file, const std::optional<platform::ImageFrame>& frame) {
  StringByteSink sink;
  JsonWriter json(sink);
  ScanMessages messages;
  ObjectBudget budget(ScanLimits{}, FixedMembersBound(9, 9));
  json.StartObject();
  WriteImageMembers(json, file, frame, u"image.exe", budget, messages);
  messages.WriteMember(json);
  json.EndObject();
  json.Flush();
  return sink.text;
}

// Once the frame is found, the headers, sections, load configuration, resources and fact parts
// take the section table from it: of the readers of the image's members only the import list,
// which reads its own headers, walks the table's bytes, once.
TEST(ImageFrameTest, ReadersOfTheMembersTakeTheSectionTableFromTheFrame) {
  for (const FactImage& image : FactPartImages()) {
    SCOPED_TRACE(image.name);
    const platform::ByteView plain(image.bytes.data(), image.bytes.size());
    const platform::PeHeaders headers = platform::ReadPeHeaders(plain);
    const std::uint64_t table_end =
        headers.section_table_offset + std::uint64_t{headers.file_header.NumberOfSections} *
                                           sizeof(platform::IMAGE_SECTION_HEADER);
    ASSERT_GT(headers.file_header.NumberOfSections, 0);
    CountingSource source(image.bytes, headers.section_table_offset, table_end);
    const platform::ByteView file(&source, 0, image.bytes.size());
    const std::optional<platform::ImageFrame> frame =
        platform::FindImageFrame(file, kScanLayoutRule);
    ASSERT_TRUE(frame);
    EXPECT_EQ(source.MostReads(), 1);
    source.Forget();
    const std::string members = MembersText(file, frame);
    EXPECT_EQ(source.MostReads(), 1);
    // The members are those the bytes give when read from memory.
    EXPECT_EQ(members, MembersText(plain, platform::FindImageFrame(plain, kScanLayoutRule)));
  }
}

}  // namespace
}  // namespace tarvil::test
