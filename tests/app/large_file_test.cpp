// Both programs on a file of more than 4 GiB: 64-bit offsets and sizes everywhere, tarvil32 too.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "filefacts/md5_digest.h"
#include "tests/support/pe_image_builder.h"
#include "tests/support/program_run.h"
#include "tests/support/system_facts.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

constexpr std::uint64_t kFileSize = 5'000'000'000;

// md5sum's digest of `path`; empty when it cannot be run.
std::string Md5sumOf(const std::string& path) {
  if (kOnWindows) return "";
  FILE* pipe = ::popen(("md5sum '" + path + "'").c_str(), "r");
  if (pipe == nullptr) return "";
  char digest[33] = {};
  const std::size_t got = std::fread(digest, 1, 32, pipe);
  ::pclose(pipe);
  return got == 32 ? std::string(digest, 32) : "";
}

// Where there is no md5sum (Windows): the digest of the file's bytes, fed from memory.
std::string DigestOfImageAndZeros(const Bytes& image, std::uint64_t size) {
  Md5Digest digest;
  digest.Update(image.data(), static_cast<std::uint32_t>(image.size()));
  const std::vector<std::uint8_t> zeros(std::size_t{1} << 20, 0);
  for (std::uint64_t left = size - image.size(); left > 0;) {
    const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, zeros.size()));
    digest.Update(zeros.data(), piece);
    left -= piece;
  }
  std::array<std::uint8_t, 16> bytes;
  digest.Final(bytes);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : bytes) text += {kDigits[byte >> 4], kDigits[byte & 15]};
  return text;
}

// The report's lines from `first` up to (not including) the line that starts with `last`.
std::string Between(const std::string& report, const std::string& first, const std::string& last) {
  const std::size_t begin = report.find(first);
  if (begin == std::string::npos) return "";
  const std::size_t end = report.find("\n" + last, begin);
  return report.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// A sparse file: a small PE image in front, then holes up to 5,000,000,000 bytes.
TEST(LargeFileTest, BothProgramsDigestAndReadAFileOfFiveGigabytes) {
  const TempDir dir;
  const Bytes image =
      PeImageBuilder::Pe32Plus()
          .AddSection({.name = ".text", .virtual_address = 0x1000, .data = Bytes(16, 0xC3)})
          .Build();
  const std::string path = dir.Write("big.exe", image);
  std::filesystem::resize_file(path, kFileSize);
  std::string expected_digest = Md5sumOf(path);
  if (expected_digest.empty()) expected_digest = DigestOfImageAndZeros(image, kFileSize);
  ASSERT_EQ(expected_digest.size(), 32u);

  std::vector<std::string> header_texts;
  for (const char* program : {TARVIL_PROGRAM, TARVIL32_PROGRAM}) {
    if (std::string(program).empty()) continue;
    SCOPED_TRACE(program);
    const ProgramRun run = RunProgram(program, {"big.exe"}, dir.Path());
    ASSERT_EQ(run.exit_status, 0);
    const std::string& report = run.standard_output;
    EXPECT_NE(report.find("MD5 Hash: " + expected_digest + "\n"), std::string::npos);
    EXPECT_NE(report.find(" File Size: 5000000000 bytes \n"), std::string::npos);
    // SizeOfImage is the record's 32-bit field: the size modulo 2^32.
    EXPECT_NE(report.find(" Size Of Image: 705032704 bytes \n"), std::string::npos);
    EXPECT_NE(report.find(" Section Name: .text "), std::string::npos);
    header_texts.push_back(Between(report, "Header Information:", "Image ConfigInformation:"));
    EXPECT_NE(header_texts.back(), "");
  }
  if (header_texts.size() == 2) {
    EXPECT_EQ(header_texts[0], header_texts[1]);
  }
}

}  // namespace
}  // namespace tarvil::test
