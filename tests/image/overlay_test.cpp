// FindOverlay: the bytes behind the sections' raw data and a certificate table that lies last.
#include "image/overlay.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/image/fact_lines.h"
#include "tests/support/certificate_table_builder.h"

namespace tarvil::test {
namespace {

OverlayFacts Overlay(const Bytes& image) {
  const platform::ByteView file = View(image);
  return FindOverlay(file, platform::ReadImageFrame(file));
}

// Two sections whose raw data lies at 0x400..0x600 and 0x600..0xA00.
PeImageBuilder TwoSections() {
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  image.AddSection({".text", 0x1000, 0x100, 0, 0, 0x60000020, Bytes(0x100, 1)})
      .AddSection({".data", 0x2000, 0x300, 0, 0, 0xC0000040, Bytes(0x300, 2)});
  return image;
}

TEST(OverlayTest, TheBytesBehindTheImagesData) {
  struct OverlayCase {
    const char* name;
    std::function<void(PeImageBuilder&)> change;
    std::string expected;
    std::uint64_t raw_data_end;
    std::optional<std::uint64_t> certificate_table_end;
  };
  const OverlayCase cases[] = {
      {"none", [](PeImageBuilder&) {}, "overlay none", 0xA00, std::nullopt},
      {"appended bytes", [](PeImageBuilder& image) { image.TruncateAt(0xA40); }, "overlay a00 40",
       0xA00, std::nullopt},
      // The section table lists the sections out of file order: the largest end counts.
      {"sections out of order",
       [](PeImageBuilder& image) {
         image.AddSection({".rsrc", 0x3000, 0x10, 0x400, 0x200, 0x40000040, {}});
         image.TruncateAt(0xB00);
       },
       "overlay a00 100", 0xA00, std::nullopt},
      {"a certificate table that lies last",
       [](PeImageBuilder& image) {
         AddCertificateTable(image, 0xA00, {{0x200, 2, Bytes(0x18, 0x30)}});
       },
       "overlay none", 0xA00, 0xA20},
      {"bytes behind a certificate table",
       [](PeImageBuilder& image) {
         AddCertificateTable(image, 0xA00, {{0x200, 2, Bytes(0x18, 0x30)}});
         image.TruncateAt(0xA30);
       },
       "overlay a20 10", 0xA00, 0xA20},
      {"a certificate table among the sections",
       [](PeImageBuilder& image) {
         AddCertificateTable(image, 0x600, {{0x200, 2, Bytes(0x18, 0x30)}});
         image.TruncateAt(0xA10);
       },
       "overlay a00 10", 0xA00, std::nullopt},
      // A claim past the end of the file hides none of the bytes that are there.
      {"a certificate table past the end of the file",
       [](PeImageBuilder& image) {
         image.DataDirectory(4, 0xA00, 0x1000);
         image.TruncateAt(0xA40);
       },
       "overlay a00 40", 0xA00, std::nullopt},
      {"a section whose raw data runs past the end of the file",
       [](PeImageBuilder& image) {
         image.AddSection({".big", 0x3000, 0x10, 0xA00, 0xFFFFFFFF, 0x40000040, {}});
         image.TruncateAt(0xA40);
       },
       "overlay a00 40", 0xA00, std::nullopt},
      {"an undeclared certificate table",
       [](PeImageBuilder& image) {
         AddCertificateTable(image, 0xA00, {{0x200, 2, Bytes(0x18, 0x30)}});
         image.Optional(OptionalField::kNumberOfRvaAndSizes, 4);
       },
       "overlay a00 20", 0xA00, std::nullopt},
  };
  for (const OverlayCase& overlay_case : cases) {
    SCOPED_TRACE(overlay_case.name);
    PeImageBuilder image = TwoSections();
    overlay_case.change(image);
    const OverlayFacts facts = Overlay(image.Build());
    EXPECT_EQ(OverlayLine(facts), overlay_case.expected);
    EXPECT_EQ(facts.raw_data_end, overlay_case.raw_data_end);
    EXPECT_EQ(facts.certificate_table_end, overlay_case.certificate_table_end);
  }
}

TEST(OverlayTest, HeadersBoundTheImagesData) {
  // No section with raw data, and a SizeOfHeaders past the end of the file: everything behind
  // the section table is appended.
  PeImageBuilder bare = PeImageBuilder::Pe32();
  bare.AddSection({".bss", 0x1000, 0x1000, 0, 0, 0xC0000080, {}});
  bare.AddSection({".bss2", 0x2000, 0x1000, 0, 0, 0xC0000080, {}});
  bare.TruncateAt(0x300);
  const std::uint64_t table_end = 0x80 + 24 + 224 + 2 * 40;
  EXPECT_EQ(OverlayLine(Overlay(bare.Build())),
            Line("overlay", Hex(table_end), Hex(0x300 - table_end)));
  // A SizeOfHeaders inside the file holds what the loader maps as the headers.
  bare.Optional(OptionalField::kSizeOfHeaders, 0x280);
  EXPECT_EQ(OverlayLine(Overlay(bare.Build())), "overlay 280 80");

  // A section table that runs past the end of the file: the file ends inside the headers, and
  // the image's data with it, not where the table would end.
  PeImageBuilder cut = TwoSections();
  cut.NumberOfSections(0xFFFF);
  const Bytes cut_bytes = cut.Build();
  const OverlayFacts facts = Overlay(cut_bytes);
  EXPECT_EQ(OverlayLine(facts), "overlay none");
  EXPECT_EQ(facts.raw_data_end, cut_bytes.size());
  EXPECT_EQ(facts.size, 0u);
}

}  // namespace
}  // namespace tarvil::test
