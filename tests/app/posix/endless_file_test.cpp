// Both programs on files that would never end if read to their end: a file of /proc that reports
// no size and yields data without end, and a file that grows faster than it can be read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "filefacts/md5_digest.h"
#include "tests/support/import_table_builder.h"
#include "tests/support/pe_image_builder.h"
#include "tests/support/program_run.h"
#include "tests/support/report_files.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

// Well above what a run takes; a run that reads without end is stopped here and fails.
constexpr StartConditions kBounded{.cpu_seconds = 60};

class EndlessFileTest : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (std::string(GetParam()).empty()) GTEST_SKIP() << "tarvil32 is not built here";
  }

  ProgramRun Run(const std::vector<std::string>& arguments) {
    return RunProgram(GetParam(), arguments, dir_.Path(), OutputTarget::kCaptured, kBounded);
  }

  TempDir dir_;
};

// /proc/self/pagemap says it holds 0 bytes and yields 8 bytes for every page of the address
// space. A file the system makes up as it is read is no file of bytes: it is refused like a
// device, code 5, in every form.
TEST_P(EndlessFileTest, AFileOfProcIsRefusedLikeADevice) {
  const std::string path = "/proc/self/pagemap";
  if (::access(path.c_str(), R_OK) != 0) GTEST_SKIP() << path << " cannot be read here";
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{path}, {path, "-o", "txt"}, {path, "-o", "html"}}) {
    const ProgramRun run = Run(arguments);
    EXPECT_EQ(run.signal, 0) << arguments.size();
    EXPECT_EQ(run.exit_status, 0) << arguments.size();
    EXPECT_EQ(run.standard_error, MessagesOfUnopenableFile(path)) << arguments.size();
  }
  EXPECT_EQ(Run({path}).standard_output.rfind("File Name: pagemap\nMD5 Hash: \n", 0), 0u);
}

// Lengthens a file by one hole of `step` bytes every millisecond, from its creation until it is
// stopped or reaches `limit`: a file that grows faster than any digest reads it, at no cost in
// disk space.
class GrowingFile {
 public:
  GrowingFile(const std::string& path, std::uint64_t step, std::uint64_t limit)
      : thread_([this, path, step, limit] {
          const int fd = ::open(path.c_str(), O_WRONLY);
          if (fd < 0) return;
          const off_t end = ::lseek(fd, 0, SEEK_END);
          for (auto size = static_cast<std::uint64_t>(end); !stop_ && size + step <= limit;) {
            size += step;
            if (::ftruncate(fd, static_cast<off_t>(size)) != 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          ::close(fd);
        }) {}
  GrowingFile(const GrowingFile&) = delete;
  GrowingFile& operator=(const GrowingFile&) = delete;
  ~GrowingFile() { Stop(); }

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

std::string HexText(const std::array<std::uint8_t, 16>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : digest) text += {kDigits[byte >> 4], kDigits[byte & 15]};
  return text;
}

// The digest of `image` followed by `zeros` zero bytes, for every multiple of `step` up to
// `most` zeros; the one that equals `digest` gives its count of zeros, else none.
std::optional<std::uint64_t> ZerosDigested(const Bytes& image, std::uint64_t step,
                                           std::uint64_t most, const std::string& digest) {
  Md5Digest running;
  running.Update(image.data(), static_cast<std::uint32_t>(image.size()));
  const std::vector<std::uint8_t> zeros(step, 0);
  for (std::uint64_t count = 0; count <= most; count += step) {
    Md5Digest ended = running;
    std::array<std::uint8_t, 16> bytes;
    ended.Final(bytes);
    if (HexText(bytes) == digest) return count;
    running.Update(zeros.data(), static_cast<std::uint32_t>(zeros.size()));
  }
  return std::nullopt;
}

// A file that grows by 1 MiB a millisecond is read to the size it had when it was opened: the
// digest covers the image and the few holes added before the run opened it, and the run ends.
// Read to its end, it would not end before the file stopped growing at 4 GiB.
TEST_P(EndlessFileTest, AFileThatGrowsWhileItIsReadIsReadToItsSizeWhenOpened) {
  ImportTableBuilder imports(0x1000, true);
  imports.AddDll({.name = "kernel32.dll", .functions = {ImportThunk::ByName("ExitProcess")}});
  PeImageBuilder builder = PeImageBuilder::Pe32Plus();
  const Bytes image = imports.AddTo(builder).Build();
  const std::string path = dir_.Write("growing.exe", image);
  constexpr std::uint64_t kStep = std::uint64_t{1} << 20;
  ProgramRun run;
  {
    GrowingFile growing(path, kStep, std::uint64_t{4} << 30);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    run = Run({"growing.exe"});
  }
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_status, 0);
  const std::string line = "\nMD5 Hash: ";
  const std::size_t at = run.standard_output.find(line);
  ASSERT_NE(at, std::string::npos);
  const std::string digest = run.standard_output.substr(at + line.size(), 32);
  // Well past what a start of the program can take, and far below the 4 GiB.
  const std::optional<std::uint64_t> zeros =
      ZerosDigested(image, kStep, std::uint64_t{512} << 20, digest);
  ASSERT_TRUE(zeros.has_value()) << digest;
  EXPECT_GT(*zeros, 0u);  // the file did grow before it was opened: holes were digested
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, EndlessFileTest,
                         testing::Values(TARVIL_PROGRAM, TARVIL32_PROGRAM), BuildName());

}  // namespace
}  // namespace tarvil::test
