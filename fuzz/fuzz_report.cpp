// Fuzz target: the whole text or HTML report, in-process, on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "fuzz/console_check.h"
#include "fuzz/fuzz_limits.h"
#include "job/report_job.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "resources/resource_dumper.h"

namespace {

// The dumpers take a path, so each input goes to one scratch file, reused for every run of the
// process and removed when it ends. The random name keeps parallel fuzzing workers apart.
class ScratchFile {
 public:
  ScratchFile() {
    std::error_code error;
    std::filesystem::path directory = std::filesystem::temp_directory_path(error);
    if (error) directory = "/tmp";
    std::random_device random;
    const std::uint64_t tag = (std::uint64_t{random()} << 32) | random();
    path_ = directory / ("tarvil-fuzz-" + std::to_string(tag) + ".exe");
    wide_path_ = platform::ArgumentToWide(path_.string());
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile() {
    std::error_code error;
    std::filesystem::remove(path_, error);
  }

  void Fill(const std::uint8_t* data, std::size_t size) const {
    platform::File file;
    if (platform::CreateAlways(wide_path_, file) == platform::ERROR_SUCCESS) {
      (void)platform::WriteAll(file, data, size);
    }
  }
  [[nodiscard]] const std::u16string& WidePath() const { return wide_path_; }

 private:
  std::filesystem::path path_;
  std::u16string wide_path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchFile scratch;
  scratch.Fill(data, size);
  // The global resource dumper keeps its text for the life of the process; each report starts
  // it afresh, as a new process would.
  tarvil::resource_dumper.Reset(tarvil::kFuzzTextCap);
  {
    tarvil::ReportJob job(tarvil::kFuzzTextCap);
    job.SetPath(scratch.WidePath().c_str());
    // The two forms read the file alike; each input gets one of them, by its length, which
    // mutations change all the time, so that both are fuzzed at half the cost. The text form
    // goes through the console's encoding and buffer, the page through the UTF-16 one.
    if (size % 2 == 0) {
      tarvil::CheckedConsoleBytes bytes;
      tarvil::ConsoleDelivery console(bytes);
      job.ProduceTextReport(console, tarvil::NameUnits::kForConsole);
      (void)console.Finish();
    } else {
      (void)job.BuildHtmlReport();
    }
  }
  tarvil::resource_dumper.Reset();
  return 0;
}
