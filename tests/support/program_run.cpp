// What running a program means on every system: the captured streams and the names left behind.
#include "tests/support/program_run.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "tests/support/temp_dir.h"

namespace tarvil::test {

std::vector<std::string> DirectoryNames(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void CollectCapturedOutput(ProgramRun& run, const std::string& output_path,
                           const std::string& error_path) {
  const std::vector<std::uint8_t> output = ReadFileBytes(output_path);
  const std::vector<std::uint8_t> error = ReadFileBytes(error_path);
  run.standard_output.assign(output.begin(), output.end());
  run.standard_error.assign(error.begin(), error.end());
}

}  // namespace tarvil::test
