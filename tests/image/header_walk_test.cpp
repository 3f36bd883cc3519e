// The header walk: each optional-header field of either layout is the field of the same name.
#include "image/header_walk.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>

#include "pe/image_help.h"
#include "pe/record_fields.h"
#include "tests/support/pe_image_builder.h"

namespace tarvil::test {
namespace {

class OptionalHeaderCapture final : public HeaderVisitor {
 public:
  bool OnLoadedImage(const LoadedImageFacts& /*facts*/) override { return true; }
  bool OnFileHeader(const platform::IMAGE_FILE_HEADER& /*header*/) override { return true; }
  bool OnOptionalHeader(const OptionalHeaderFields& header) override {
    fields = header;
    return true;
  }
  std::optional<OptionalHeaderFields> fields;
};

std::uint64_t LittleEndian(const Bytes& bytes, std::uint64_t offset, std::uint32_t width) {
  std::uint64_t value = 0;
  for (std::uint32_t index = 0; index < width; ++index) {
    value |= std::uint64_t{bytes.at(static_cast<std::size_t>(offset + index))} << (8 * index);
  }
  return value;
}

// Random bytes in every field of the optional header but Magic, read back through the walk: each
// field holds the bytes of its namesake in the layout's record, widened; BaseOfData, which PE32+
// has not, the low half of ImageBase.
TEST(HeaderWalkTest, EachFieldIsItsNamesakeInTheImagesLayout) {
  struct Case {
    const char* what;
    bool pe32_plus;
    std::span<const platform::RecordField> record_fields;
  };
  const Case cases[] = {{"PE32", false, platform::kOptionalHeader32Fields},
                        {"PE32+", true, platform::kOptionalHeader64Fields}};
  std::mt19937_64 random(4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PeImageBuilder builder = c.pe32_plus ? PeImageBuilder::Pe32Plus() : PeImageBuilder::Pe32();
    const std::uint64_t base = builder.OptionalHeaderOffset();
    for (const platform::RecordField& field : c.record_fields) {
      if (field.name == u"Magic") continue;
      for (std::uint32_t index = 0; index < field.width; ++index) {
        builder.Patch(base + field.offset + index, {static_cast<std::uint8_t>(random())});
      }
    }
    const Bytes bytes = builder.Build();
    platform::LOADED_IMAGE image;
    ASSERT_TRUE(platform::LoadFromView(platform::ByteView(bytes.data(), bytes.size()), image));
    OptionalHeaderCapture capture;
    WalkHeaders(image, platform::kBuildWordSizeRule, capture);
    ASSERT_TRUE(capture.fields);
    for (const platform::RecordField& field : kOptionalHeaderFields) {
      SCOPED_TRACE(std::string(field.name.begin(), field.name.end()));
      std::uint64_t expected = 0;
      if (c.pe32_plus && field.name == u"BaseOfData") {
        expected = LittleEndian(bytes, base + 24, 4);
      } else {
        const platform::RecordField raw = [&] {
          for (const platform::RecordField& each : c.record_fields) {
            if (each.name == field.name) return each;
          }
          ADD_FAILURE() << "no such field in the record";
          return platform::RecordField{};
        }();
        expected = LittleEndian(bytes, base + raw.offset, raw.width);
      }
      EXPECT_EQ(platform::FieldValue(*capture.fields, field), expected);
    }
  }
}

}  // namespace
}  // namespace tarvil::test
