// What a loaded image shows at an RVA, and both section rules, against walks over the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "pe/pe_layout.h"
#include "pe/pe_records.h"
#include "pe/rva_conversion.h"
#include "tests/pe/section_rules.h"
#include "tests/support/pe_image_builder.h"

namespace tarvil::test {
namespace {

using platform::IMAGE_SECTION_HEADER;

// An image whose section table holds exactly `sections`, the file ending with the table.
Bytes ImageWithSections(const std::vector<IMAGE_SECTION_HEADER>& sections,
                        std::uint32_t size_of_headers = 0x400,
                        std::uint32_t section_alignment = 0x1000,
                        std::uint32_t size_of_image = 0x10000) {
  PeImageBuilder builder = PeImageBuilder::Pe32Plus();
  builder.Optional(OptionalField::kSizeOfHeaders, size_of_headers)
      .Optional(OptionalField::kSectionAlignment, section_alignment);
  // Patched, since the builder sets a SizeOfImage of zero to cover the sections.
  builder.Patch32(
      builder.OptionalHeaderOffset() + offsetof(platform::IMAGE_OPTIONAL_HEADER64, SizeOfImage),
      size_of_image);
  builder.NumberOfSections(static_cast<std::uint16_t>(sections.size()));
  std::uint64_t entry = builder.SectionTableOffset();
  for (const IMAGE_SECTION_HEADER& section : sections) {
    builder.Patch32(entry + 8, section.VirtualSize)
        .Patch32(entry + 12, section.VirtualAddress)
        .Patch32(entry + 16, section.SizeOfRawData)
        .Patch32(entry + 20, section.PointerToRawData);
    entry += sizeof(IMAGE_SECTION_HEADER);
  }
  return builder.TruncateAt(std::max<std::uint64_t>(entry, 0x200)).Build();
}

TEST(LoadedImageRvaTest, SegmentSearchMatchesTheTableWalkOnRandomTables) {
  std::mt19937 random(20240521);
  // Few distinct starts and sizes, so that sections overlap, share boundaries, nest and wrap.
  const std::uint32_t starts[] = {0, 0x1000, 0x1800, 0x2000, 0x3000, 0x7FFFF000u, 0xFFFFF000u};
  const std::uint32_t sizes[] = {0, 1, 0x200, 0x800, 0x1000, 0x2800, 0x80000000u, 0xFFFFFFFFu};
  for (int round = 0; round < 400; ++round) {
    std::vector<IMAGE_SECTION_HEADER> sections(random() % 24);
    std::vector<std::uint32_t> probes = {0, 0xFFFFFFFFu};
    for (IMAGE_SECTION_HEADER& section : sections) {
      section = {};
      section.VirtualAddress =
          starts[random() % std::size(starts)] + static_cast<std::uint32_t>(random() % 3) * 0x100;
      section.VirtualSize = sizes[random() % std::size(sizes)];
      section.SizeOfRawData = sizes[random() % std::size(sizes)];
      section.PointerToRawData = static_cast<std::uint32_t>(random());
      for (const std::uint32_t end :
           {section.VirtualAddress, section.VirtualAddress + section.VirtualSize,
            section.VirtualAddress + section.SizeOfRawData}) {
        probes.insert(probes.end(), {end - 1, end, end + 1});
      }
    }
    for (int extra = 0; extra < 16; ++extra) probes.push_back(static_cast<std::uint32_t>(random()));

    const std::uint32_t header_sizes[] = {0, 0x200, 0x400, 0x1000, 0x1800};
    const std::uint32_t size_of_headers = header_sizes[random() % std::size(header_sizes)];
    probes.insert(probes.end(), {size_of_headers - 1, size_of_headers});
    // One table in eight is mapped flat, below a page of SectionAlignment.
    const std::uint32_t section_alignment = random() % 8 == 0 ? 0x200 : 0x1000;
    const std::uint32_t image_sizes[] = {0, 1, 0x1000, 0x1001, 0xFFFFFFFFu};
    const std::uint32_t size_of_image = image_sizes[random() % std::size(image_sizes)];
    probes.insert(probes.end(), {size_of_image - 1, size_of_image, size_of_image + 0x1000});
    const Bytes image =
        ImageWithSections(sections, size_of_headers, section_alignment, size_of_image);
    const platform::ByteView file(image.data(), image.size());
    const platform::PeHeaders headers = platform::ReadPeHeaders(file);
    const platform::LoaderSections loader(file, headers);
    const platform::VirtualSizeSections virtual_size(file, headers);
    for (const std::uint32_t rva : probes) {
      ASSERT_EQ(loader.LoaderRvaToFileOffset(rva), LoaderRule(sections, rva))
          << "round " << round << " rva " << rva;
      ASSERT_EQ(virtual_size.VirtualSizeRvaToFileOffset(rva), VirtualSizeRule(sections, rva))
          << "round " << round << " rva " << rva;
      // A loaded image shows the headers where no section lies.
      const std::optional<std::uint64_t> loaded = LoaderRule(sections, rva);
      ASSERT_EQ(loader.LoadedImageRvaToFileOffset(rva), loaded ? loaded
                                                        : rva < size_of_headers
                                                            ? std::optional<std::uint64_t>(rva)
                                                            : std::nullopt)
          << "round " << round << " rva " << rva;
      const std::optional<platform::LoadedBytes> bytes = loader.LoadedImageBytesAt(rva);
      const std::optional<LoadedBytesModel> expected =
          LoadedBytesRule(sections, rva, size_of_headers, section_alignment, size_of_image);
      ASSERT_EQ(bytes.has_value(), expected.has_value()) << "round " << round << " rva " << rva;
      if (bytes) {
        ASSERT_EQ((LoadedBytesModel{bytes->offset, bytes->length}), *expected)
            << "round " << round << " rva " << rva;
      }
    }
  }
}

// Entries past the end of the file read as zero and cover nothing, even RVA 0.
TEST(LoadedImageRvaTest, EntriesPastTheEndOfTheFileCoverNothing) {
  IMAGE_SECTION_HEADER section{};
  section.VirtualAddress = 0x1000;
  section.VirtualSize = 0x1000;
  section.PointerToRawData = 0x400;
  Bytes image = ImageWithSections({section});
  PeImageBuilder probe = PeImageBuilder::Pe32Plus();
  // NumberOfSections claims a second entry, which lies past the end of the cut file.
  image[static_cast<std::size_t>(probe.FileHeaderOffset() + 2)] = 2;
  image.resize(static_cast<std::size_t>(probe.SectionTableOffset() + sizeof(IMAGE_SECTION_HEADER)));
  const platform::ByteView file(image.data(), image.size());
  const platform::PeHeaders headers = platform::ReadPeHeaders(file);
  const platform::LoaderSections loader(file, headers);
  EXPECT_EQ(loader.LoaderRvaToFileOffset(0x1234), std::optional<std::uint64_t>(0x634));
  EXPECT_EQ(loader.LoaderRvaToFileOffset(0), std::nullopt);
  EXPECT_EQ(loader.LoaderRvaToFileOffset(0x2000), std::nullopt);
}

}  // namespace
}  // namespace tarvil::test
