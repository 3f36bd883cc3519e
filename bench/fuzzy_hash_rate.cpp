// fuzzy_hash_rate: the time of ssdeep and of TLSH alone (and of MD5, for scale) over one file's
// bytes held in memory, as the libraries' own cost without any reading; bench/scan.sh sets the
// scan's --fuzzy against the slower of the two.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "filefacts/fuzzy_hashes.h"
#include "filefacts/md5_digest.h"
#include "platform/code_page.h"
#include "platform/files.h"

namespace {

// In the pieces the scan's reader hands out, so that the calls are the scan's.
constexpr std::size_t kPiece = 256 * 1024;

template <typename Add>
double SecondsOf(std::span<const std::uint8_t> bytes, Add add) {
  const auto started = std::chrono::steady_clock::now();
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    add(bytes.subspan(at, std::min(kPiece, bytes.size() - at)));
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace

// Usage: fuzzy_hash_rate ssdeep|tlsh|md5 FILE   (prints the seconds and the hash)
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzzy_hash_rate ssdeep|tlsh|md5 FILE\n");
    return 1;
  }
  platform::File file;
  std::int64_t size = 0;
  if (platform::OpenExistingForReading(platform::ArgumentToWide(argv[2]), file, size) !=
          platform::ERROR_SUCCESS ||
      (size < 0 && platform::GetFileSizeEx(file, size) != platform::ERROR_SUCCESS)) {
    std::fprintf(stderr, "fuzzy_hash_rate: cannot open %s\n", argv[2]);
    return 1;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::size_t read = 0;
  while (read < bytes.size()) {
    std::size_t got = 0;
    if (platform::ReadAt(file, read, bytes.data() + read, bytes.size() - read, got) !=
            platform::ERROR_SUCCESS ||
        got == 0) {
      std::fprintf(stderr, "fuzzy_hash_rate: cannot read %s\n", argv[2]);
      return 1;
    }
    read += got;
  }
  const std::string which = argv[1];
  double seconds = 0;
  std::string hash;
  if (which == "ssdeep") {
    tarvil::SsdeepHash ssdeep(bytes.size());  // told the length, as the scan tells it
    seconds = SecondsOf(bytes, [&](std::span<const std::uint8_t> piece) { ssdeep.Add(piece); });
    hash = ssdeep.Finish().text;
  } else if (which == "tlsh") {
    tarvil::TlshHash tlsh;
    seconds = SecondsOf(bytes, [&](std::span<const std::uint8_t> piece) { tlsh.Add(piece); });
    hash = tlsh.Finish().text;
  } else if (which == "md5") {
    tarvil::Md5Digest md5;
    seconds = SecondsOf(bytes, [&](std::span<const std::uint8_t> piece) {
      md5.Update(piece.data(), static_cast<std::uint32_t>(piece.size()));
    });
  } else {
    std::fprintf(stderr, "fuzzy_hash_rate: no such hash: %s\n", argv[1]);
    return 1;
  }
  std::printf("%.6f %s\n", seconds, hash.c_str());
  return 0;
}
