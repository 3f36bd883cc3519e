// ReadCertificateTable: entries walked from the table's file offset, and hostile tables.
#include "image/certificate_table.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/image/fact_lines.h"
#include "tests/support/certificate_table_builder.h"

namespace tarvil::test {
namespace {

// An image with one section of raw data at 0x400..0x600; the table goes behind it.
PeImageBuilder ImageWithSection(bool pe32_plus = true) {
  PeImageBuilder image = pe32_plus ? PeImageBuilder::Pe32Plus() : PeImageBuilder::Pe32();
  image.AddSection({".text", 0x1000, 0x100, 0, 0, 0x60000020, Bytes(0x100, 0xC3)});
  return image;
}

std::vector<std::string> CertificateFacts(const Bytes& image,
                                          std::uint64_t cap = ~std::uint64_t{0}) {
  const platform::ByteView file = View(image);
  const platform::PeHeaders headers = platform::ReadPeHeaders(file);
  CertificateLines lines(cap);
  ReadCertificateTable(file, headers, lines);
  return lines.lines;
}

TEST(CertificateTableTest, WalksEveryEntryFromTheFileOffsetInBothLayouts) {
  for (const bool pe32_plus : {false, true}) {
    SCOPED_TRACE(pe32_plus ? "PE32+" : "PE32");
    PeImageBuilder image = ImageWithSection(pe32_plus);
    // The offset is a file offset: as an RVA it would lie in no section at all.
    AddCertificateTable(image, 0x600,
                        {{0x0200, 0x0002, Bytes(13, 0x30)},
                         {0x0100, 0x0001, Bytes(8, 0x31)},
                         {0x0200, 0x0EF1, Bytes(3, 0x32)}});
    EXPECT_EQ(CertificateFacts(image.Build()),
              (std::vector<std::string>{
                  "cert.table 600 38",
                  "cert 0 600 15 200 2",
                  "cert.data 0 608 d",
                  "cert 1 618 10 100 1",  // 8-byte aligned behind the first
                  "cert.data 1 620 8",
                  "cert 2 628 b 200 ef1",
                  "cert.data 2 630 3",
              }));
  }
}

TEST(CertificateTableTest, HostileTables) {
  struct TableCase {
    const char* name;
    std::function<void(PeImageBuilder&)> place;
    std::vector<std::string> expected;
  };
  const Bytes signature(24, 0x30);
  const TableCase cases[] = {
      {"a table overlapping the headers",
       [&](PeImageBuilder& image) {
         AddCertificateTable(image, 0x180, {{0x200, 2, signature}});
       },
       {"cert.table 180 20", "cert.problem overlaps-headers 0 180", "cert 0 180 20 200 2",
        "cert.data 0 188 18"}},
      {"a dwLength of zero",
       [&](PeImageBuilder& image) {
         AddCertificateTable(image, 0x600, {{0x200, 2, signature, 0}});
       },
       {"cert.table 600 20", "cert.problem length-too-small 0 600"}},
      {"a dwLength past the directory",
       [&](PeImageBuilder& image) {
         AddCertificateTable(image, 0x600, {{0x200, 2, signature, 0x1000}});
       },
       {"cert.table 600 20", "cert.problem length-past-table 0 600",
        "cert.problem entry-past-end 0 600", "cert 0 600 1000 200 2", "cert.data 0 608 ff8"}},
      {"a directory past the end of the file",
       [&](PeImageBuilder& image) {
         AddCertificateTable(image, 0x600, {{0x200, 2, signature}}, 0x10000);
       },
       {"cert.table 600 10000", "cert.problem table-past-end 0 600", "cert 0 600 20 200 2",
        "cert.data 0 608 18", "cert.problem entry-past-end 1 620"}},
      {"a directory wholly past the end of the file",
       [&](PeImageBuilder& image) { image.DataDirectory(4, 0x7FFFFFF8, 0x10); },
       {"cert.table 7ffffff8 10", "cert.problem table-past-end 0 7ffffff8",
        "cert.problem entry-past-end 0 7ffffff8"}},
      {"bytes left over behind the last entry",
       [&](PeImageBuilder& image) {
         AddCertificateTable(image, 0x600, {{0x200, 2, signature}}, 0x24);
         image.Patch32(0x620, 0);
       },
       {"cert.table 600 24", "cert 0 600 20 200 2", "cert.data 0 608 18",
        "cert.problem trailing-bytes 1 620"}},
      {"an undeclared directory",
       [&](PeImageBuilder& image) {
         AddCertificateTable(image, 0x600, {{0x200, 2, signature}});
         image.Optional(OptionalField::kNumberOfRvaAndSizes, 4);
       },
       {}},
      {"a zero offset", [&](PeImageBuilder& image) { image.DataDirectory(4, 0, 0x100); }, {}},
  };
  for (const TableCase& table : cases) {
    SCOPED_TRACE(table.name);
    PeImageBuilder image = ImageWithSection();
    table.place(image);
    EXPECT_EQ(CertificateFacts(image.Build()), table.expected);
  }
}

TEST(CertificateTableTest, TheWalkStopsAtTheLimitAndAtTheVisitorsCap) {
  PeImageBuilder image = ImageWithSection();
  const std::vector<CertificateSpec> entries(1500, CertificateSpec{0x200, 9, {}});
  AddCertificateTable(image, 0x600, entries);
  const Bytes bytes = image.Build();
  const std::vector<std::string> lines = CertificateFacts(bytes);
  EXPECT_EQ(Tagged(lines, {"cert"}).size(), kCertificateEntryLimit);
  EXPECT_EQ(Tagged(lines, {"cert.problem"}),
            std::vector<std::string>{
                Line("cert.problem entry-limit 1024", Hex(0x600 + 8 * kCertificateEntryLimit))});
  EXPECT_EQ(Tagged(lines, {"cert.data"})[0], "cert.data 0 608 0");
  const std::vector<std::string> capped = CertificateFacts(bytes, 2);
  EXPECT_EQ(Tagged(capped, {"cert"}).size(), 2u);
  EXPECT_TRUE(Tagged(capped, {"cert.problem"}).empty());
}

}  // namespace
}  // namespace tarvil::test
