// ScanToDestination: the batch's threads into a caller's destination give tarvil-scan's objects,
// in order or each path once, and end when the destination fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scan/scan_batch.h"
#include "tests/scan/scan_images.h"
#include "tests/scan/scan_test_support.h"

namespace tarvil::test {
namespace {

class LinesDestination final : public ByteDestination {
 public:
  explicit LinesDestination(std::size_t fail_after = SIZE_MAX) : fail_after_(fail_after) {}
  platform::DWORD Write(std::string_view bytes) override {
    if (writes_++ >= fail_after_) return platform::ERROR_BROKEN_PIPE;
    text.append(bytes);
    return platform::ERROR_SUCCESS;
  }
  [[nodiscard]] std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
      lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "the last object has no line end";
    return lines;
  }
  std::string text;

 private:
  std::size_t fail_after_;
  std::size_t writes_ = 0;
};

TEST(ScanToDestinationTest, GivesEveryPathsObjectInOrderOrEachOnce) {
  TempDir dir;
  ScanOptions options;
  std::vector<std::string> expected;
  // Many small images and a few past the front, several times over: the workers finish out of
  // turn, and the order must still hold.
  std::vector<NamedImage> images = OrdinaryImages();
  Bytes long_image = FullImage(true);
  long_image.resize(1024 * 1024, 1);
  images.push_back({"long", long_image});
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < images.size(); ++i) {
      const std::string path =
          dir.Write("image" + std::to_string(round) + "-" + std::to_string(i), images[i].bytes);
      options.paths.push_back(WidePath(path));
      expected.push_back(ScanFile(path).text);
    }
  }
  options.paths.push_back(WidePath(dir.File("missing.exe")));
  expected.push_back(ScanFile(dir.File("missing.exe")).text);
  for (const bool keep_order : {true, false}) {
    for (const unsigned jobs : {1u, 4u}) {
      options.keep_order = keep_order;
      options.jobs = jobs;
      LinesDestination destination;
      EXPECT_EQ(ScanToDestination(options, destination), platform::ERROR_SUCCESS);
      std::vector<std::string> lines = destination.Lines();
      std::vector<std::string> wanted = expected;
      if (!keep_order) {
        std::sort(lines.begin(), lines.end());
        std::sort(wanted.begin(), wanted.end());
      }
      EXPECT_EQ(lines, wanted) << "in order " << keep_order << ", " << jobs << " jobs";
    }
  }
}

TEST(ScanToDestinationTest, EndsWithTheDestinationsFailure) {
  TempDir dir;
  ScanOptions options;
  options.jobs = 4;
  const std::string path = dir.Write("image.exe", FullImage(true));
  options.paths.assign(500, WidePath(path));
  for (const std::size_t fail_after : {std::size_t{0}, std::size_t{3}, std::size_t{40}}) {
    LinesDestination destination(fail_after);
    EXPECT_EQ(ScanToDestination(options, destination), platform::ERROR_BROKEN_PIPE) << fail_after;
    EXPECT_LT(destination.text.size(), 500 * ScanFile(path).text.size());
  }
}

}  // namespace
}  // namespace tarvil::test
