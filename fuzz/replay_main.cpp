// Replays fuzz inputs through the fuzz target: every file named, or every file in a named folder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Each input goes into a heap block of its exact size, so a sanitizer sees a one-byte overrun.
bool Replay(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    std::cerr << "cannot read " << path.string() << '\n';
    return false;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  const std::size_t length = bytes.size();
  const std::unique_ptr<std::uint8_t[]> input = std::make_unique<std::uint8_t[]>(length);
  std::transform(bytes.begin(), bytes.end(), input.get(),
                 [](char byte) { return static_cast<std::uint8_t>(byte); });
  // The name goes out first, so the input that brings a run down is the last one named.
  std::cout << "replaying " << path.string() << std::endl;
  LLVMFuzzerTestOneInput(input.get(), length);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: " << argv[0] << " FILE-OR-FOLDER...\n";
    return 2;
  }
  std::size_t replayed = 0;
  bool all_read = true;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path target(argv[i]);
    std::error_code error;
    if (std::filesystem::is_directory(target, error)) {
      std::vector<std::filesystem::path> inputs;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(target, error)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
      }
      if (error) {
        std::cerr << "cannot list " << target.string() << '\n';
        all_read = false;
      }
      std::sort(inputs.begin(), inputs.end());
      for (const auto& input : inputs) {
        all_read = Replay(input) && all_read;
        ++replayed;
      }
    } else {
      all_read = Replay(target) && all_read;
      ++replayed;
    }
  }
  std::cout << "replayed " << replayed << " inputs\n";
  // A folder that has gone empty would pass without replaying anything.
  return all_read && replayed > 0 ? 0 : 1;
}
