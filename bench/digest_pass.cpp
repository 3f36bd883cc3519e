// digest_pass: reads one file the way tarvil-scan does (the platform's file, the read-ahead
// ring) and feeds every digest of the one pass, or MD5 alone; prints what they give. bench/scan.sh
// times it against md5sum on a 1 GiB file.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "filefacts/authenticode_digest.h"
#include "filefacts/file_digests.h"
#include "filefacts/md5_digest.h"
#include "filefacts/read_ahead.h"
#include "pe/pe_layout.h"
#include "pe/pe_records.h"
#include "platform/byte_view.h"
#include "platform/code_page.h"
#include "platform/files.h"

namespace {

void PrintHex(const char* label, std::span<const std::uint8_t> bytes) {
  std::printf("%s ", label);
  for (const std::uint8_t byte : bytes) std::printf("%02x", byte);
  std::printf("\n");
}

}  // namespace

// Usage: digest_pass all|md5 FILE
int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "all") != 0 && std::strcmp(argv[1], "md5") != 0)) {
    std::fprintf(stderr, "usage: digest_pass all|md5 FILE\n");
    return 1;
  }
  platform::File file;
  if (platform::OpenExistingForReading(platform::ArgumentToWide(argv[2]), file) !=
      platform::ERROR_SUCCESS) {
    std::fprintf(stderr, "digest_pass: cannot open %s\n", argv[2]);
    return 1;
  }
  std::int64_t size = 0;
  (void)platform::GetFileSizeEx(file, size);
  const auto length = static_cast<std::uint64_t>(size < 0 ? 0 : size);
  // MD5 alone reads as the report programs do; the pass with its threads takes the deep ring.
  const bool md5_alone = std::strcmp(argv[1], "md5") == 0;
  tarvil::ReadAhead reader(file, length,
                           md5_alone ? tarvil::ReadAhead::kPieces : tarvil::ReadAhead::kMostPieces);
  if (md5_alone) {
    tarvil::Md5Digest md5;
    for (std::span<const std::uint8_t> piece = reader.Next(); !piece.empty();
         piece = reader.Next()) {
      md5.Update(piece.data(), static_cast<std::uint32_t>(piece.size()));
    }
    std::array<std::uint8_t, 16> value{};
    md5.Final(value);
    PrintHex("md5", value);
    return 0;
  }
  // What the scan learns from the front before the pass: the sections' raw data, where the
  // CheckSum field lies and the layout of the Authenticode digest.
  const std::span<const std::uint8_t> front = reader.Acquire();
  const platform::ByteView view(front.data(), front.size());
  std::vector<tarvil::ByteRange> sections;
  tarvil::FileDigestsSetup setup;
  if (const std::optional<platform::PeHeaders> headers = platform::FindPeHeaders(view)) {
    setup.checksum_field = headers->optional_header_offset + 64;
    for (std::uint64_t i = 0; i < headers->file_header.NumberOfSections; ++i) {
      const auto section = view.Read<platform::IMAGE_SECTION_HEADER>(
          headers->section_table_offset + i * sizeof(platform::IMAGE_SECTION_HEADER));
      sections.push_back({section.PointerToRawData, section.SizeOfRawData});
    }
  }
  setup.ranges = sections;
  setup.authenticode = tarvil::FindAuthenticodeLayout(view, platform::FindImageFrame(view));
  const tarvil::FileDigests digests = tarvil::DigestFile(reader, front, length, setup);
  PrintHex("md5", digests.md5);
  PrintHex("sha1", digests.sha1);
  PrintHex("sha256", digests.sha256);
  std::printf("entropy %.6f\n", digests.entropy);
  for (const tarvil::RangeEntropyResult& section : digests.range_entropy) {
    std::printf("section entropy %.6f of %llu bytes\n", section.entropy,
                static_cast<unsigned long long>(section.counted));
  }
  if (digests.checksum) std::printf("checksum %08x\n", *digests.checksum);
  const std::span<const std::uint8_t> authentihash =
      digests.authentihash.Of(platform::DigestAlgorithm::kSha256);
  if (!authentihash.empty()) PrintHex("authentihash sha256", authentihash);
  return 0;
}
