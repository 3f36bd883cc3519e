// Md5Digest throughput: in memory through Update, and from a cached file through DigestFile.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "filefacts/md5_digest.h"
#include "platform/code_page.h"

namespace {

std::vector<std::uint8_t> RandomBytes(std::size_t length) {
  std::mt19937 generator(1321);
  std::vector<std::uint8_t> bytes(length);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(generator());
  return bytes;
}

// Update in pieces of the given size, as DigestFile feeds its read pieces.
void BM_Md5Update(benchmark::State& state) {
  const std::size_t piece = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint8_t> bytes = RandomBytes(piece);
  tarvil::Md5Digest digest;
  for (auto _ : state) {
    digest.Update(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    benchmark::ClobberMemory();
  }
  std::array<std::uint8_t, 16> out;
  digest.Final(out);
  benchmark::DoNotOptimize(out);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(piece));
}
BENCHMARK(BM_Md5Update)->Arg(64)->Arg(16384)->Arg(16384 + 13);

// The whole DigestFile on a 64 MiB file that stays in the page cache after the first pass.
void BM_Md5DigestFile(benchmark::State& state) {
  constexpr std::size_t kFileSize = std::size_t{64} << 20;
  std::string directory = "/tmp/tarvil-bench-XXXXXX";
  if (::mkdtemp(directory.data()) == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::string path = directory + "/data.bin";
  {
    const std::vector<std::uint8_t> bytes = RandomBytes(kFileSize);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(kFileSize));
  }
  const std::u16string wide_path = platform::ArgumentToWide(path);
  for (auto _ : state) {
    tarvil::Md5Digest digest;
    benchmark::DoNotOptimize(digest.DigestFile(wide_path.c_str()));
    benchmark::DoNotOptimize(digest.HexText());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
  ::unlink(path.c_str());
  ::rmdir(directory.c_str());
}
BENCHMARK(BM_Md5DigestFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
