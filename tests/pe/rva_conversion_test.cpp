// Both RVA rules against their one-line definitions, on random tables of overlapping sections.
#include "pe/rva_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "tests/pe/section_rules.h"
#include "tests/support/pe_image_builder.h"

namespace tarvil::test {
namespace {

using platform::IMAGE_SECTION_HEADER;

constexpr std::uint64_t kTableOffset = 24;  // anything before the table is of no concern here

// A random table whose sections crowd into a few hundred RVAs at `base`, so that three and
// more of them overlap, share starts and ends, are empty, or (near 4 GiB) wrap.
std::vector<IMAGE_SECTION_HEADER> RandomSections(std::mt19937& random, std::uint32_t base) {
  std::uniform_int_distribution<std::uint32_t> count(3, 14);
  std::uniform_int_distribution<std::uint32_t> coarse(0, 24);
  std::uniform_int_distribution<std::uint32_t> fine(0, 3);
  std::vector<IMAGE_SECTION_HEADER> sections(count(random));
  std::uint32_t raw = 0x1000;
  for (IMAGE_SECTION_HEADER& section : sections) {
    section = IMAGE_SECTION_HEADER{};
    section.VirtualAddress = base + 8 * coarse(random) + fine(random);
    section.VirtualSize = 8 * (coarse(random) % 12) + fine(random) * (fine(random) % 2);
    section.SizeOfRawData = 8 * (coarse(random) % 12);
    section.PointerToRawData = raw;
    raw += 0x1000;
  }
  return sections;
}

// The RVAs where an answer can change: each start and end of either rule, one either side.
std::vector<std::uint32_t> RvasToAsk(const std::vector<IMAGE_SECTION_HEADER>& sections,
                                     std::uint32_t base) {
  std::vector<std::uint32_t> rvas;
  for (std::uint32_t offset = 0; offset < 320; ++offset) rvas.push_back(base + offset);
  for (const IMAGE_SECTION_HEADER& section : sections) {
    for (const std::uint32_t edge :
         {section.VirtualAddress, section.VirtualAddress + section.VirtualSize,
          section.VirtualAddress + section.SizeOfRawData}) {
      for (const std::uint32_t rva : {edge - 1, edge, edge + 1}) rvas.push_back(rva);
    }
  }
  rvas.push_back(0);
  rvas.push_back(0xFFFFFFFFu);
  return rvas;
}

Bytes TableBytes(const std::vector<IMAGE_SECTION_HEADER>& sections) {
  Bytes bytes(kTableOffset + sections.size() * sizeof(IMAGE_SECTION_HEADER), 0);
  for (std::size_t index = 0; index < sections.size(); ++index) {
    std::memcpy(bytes.data() + kTableOffset + index * sizeof(IMAGE_SECTION_HEADER),
                &sections[index], sizeof(IMAGE_SECTION_HEADER));
  }
  return bytes;
}

// Tables in the low RVAs, and at the top of the 32-bit range where VirtualAddress +
// VirtualSize wraps; some cut by the end of the file, inside an entry or between two, so that
// the entries past it are gone and the one it cuts reads as zero behind the cut.
TEST(RvaConversionTest, BothRulesAgreeWithTheirDefinitionsOnOverlappingSections) {
  std::mt19937 random(1109);
  for (std::uint32_t trial = 0; trial < 600; ++trial) {
    SCOPED_TRACE(trial);
    const std::uint32_t base = trial % 4 == 3 ? 0xFFFFFF00u : 0x1000u * (trial % 3);
    const std::vector<IMAGE_SECTION_HEADER> table = RandomSections(random, base);
    // Behind the counted entries lies one more, which covers every RVA asked: it is no section.
    std::vector<IMAGE_SECTION_HEADER> stored = table;
    stored.push_back(IMAGE_SECTION_HEADER{});
    stored.back().VirtualAddress = base == 0 ? 0 : base - 8;
    stored.back().VirtualSize = 0x400;
    stored.back().SizeOfRawData = 0x400;
    stored.back().PointerToRawData = 0xF0000;
    Bytes file = TableBytes(stored);
    if (trial % 5 == 4) {
      std::uniform_int_distribution<std::size_t> cut(kTableOffset, file.size());
      file.resize(cut(random));
    }
    const platform::ByteView view(file.data(), file.size());
    platform::PeHeaders headers;
    headers.file_header.NumberOfSections = static_cast<platform::WORD>(table.size());
    headers.section_table_offset = kTableOffset;
    // The entries as the file holds them: zero past its end.
    std::vector<IMAGE_SECTION_HEADER> sections;
    for (std::size_t index = 0; index < table.size(); ++index) {
      sections.push_back(
          view.Read<IMAGE_SECTION_HEADER>(kTableOffset + index * sizeof(IMAGE_SECTION_HEADER)));
    }

    const platform::VirtualSizeSections virtual_size(view, headers);
    const platform::LoaderSections loader(view, headers);
    for (const std::uint32_t rva : RvasToAsk(table, base)) {
      ASSERT_EQ(virtual_size.VirtualSizeRvaToFileOffset(rva), VirtualSizeRule(sections, rva))
          << "VirtualSize rule, RVA " << rva;
      ASSERT_EQ(loader.LoaderRvaToFileOffset(rva), LoaderRule(sections, rva))
          << "loader rule, RVA " << rva;
    }
  }
}

}  // namespace
}  // namespace tarvil::test
