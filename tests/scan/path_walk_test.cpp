// The walk over a real tree: depth first in name order, paths shown from the root as given,
// the PE test left to the object, named paths always reported.
#include "scan/path_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/directories.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

struct Walked {
  std::string shown;
  bool only_pe_images;
  std::uint64_t size;
};

std::string Utf8(std::u16string_view text) {
  return platform::WideCharToMultiByte(platform::CP_ACP, text);
}

// The path `relative` (with "/") from `root`, as the system joins it.
std::string Joined(const std::string& root, const std::string& relative) {
  std::u16string path = WidePath(root);
  std::size_t start = 0;
  for (std::size_t slash; start <= relative.size(); start = slash + 1) {
    slash = relative.find('/', start);
    if (slash == std::string::npos) slash = relative.size();
    path = platform::JoinPath(path, WidePath(relative.substr(start, slash - start)));
  }
  return Utf8(path);
}

// Keeps what the walk puts; stops it after `most` requests.
class Collector final : public RequestSink {
 public:
  explicit Collector(std::size_t most = SIZE_MAX) : most_(most) {}
  bool Put(ScanRequest request, std::uint64_t size) override {
    EXPECT_EQ(request.path, request.shown_path);
    walked.push_back({Utf8(request.shown_path), request.only_pe_images, size});
    return walked.size() < most_;
  }
  std::vector<Walked> walked;

 private:
  std::size_t most_;
};

std::vector<Walked> Walk(const std::vector<std::string>& named, const WalkOptions& options) {
  Collector put;
  for (const std::string& path : named) {
    platform::DWORD error = platform::ERROR_SUCCESS;
    EXPECT_TRUE(TakeNamedPath(WidePath(path), options, put, error));
    EXPECT_EQ(error, platform::ERROR_SUCCESS);
  }
  return put.walked;
}

// A tree whose names sort differently as whole paths than entry by entry ("a-b" before "a/x"
// as paths, after it as entries), with upper case, an empty directory and nested ones.
class PathWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* directory : {"a", "a/deep", "a/deep/er", "empty", "Z"}) {
      std::filesystem::create_directories(std::filesystem::path(dir_.File(directory)));
    }
    for (const auto& [name, size] : std::vector<std::pair<std::string, int>>{
             {"a-b", 1}, {"a/x", 2}, {"a/deep/er/y", 3}, {"a/deep/z", 4}, {"b", 5}, {"Z/q", 6}}) {
      dir_.Write(name, std::string(static_cast<std::size_t>(size), 'x'));
    }
  }

  TempDir dir_;
};

TEST_F(PathWalkTest, WalksDepthFirstInNameOrder) {
  const std::string root = dir_.Path();
  WalkOptions with_sizes;
  with_sizes.sizes = true;
  const std::vector<Walked> walked = Walk({root}, with_sizes);
  const std::vector<std::pair<std::string, std::uint64_t>> expected = {
      {"Z/q", 6}, {"a/deep/er/y", 3}, {"a/deep/z", 4}, {"a/x", 2}, {"a-b", 1}, {"b", 5}};
  ASSERT_EQ(walked.size(), expected.size());
  for (std::size_t n = 0; n < expected.size(); ++n) {
    EXPECT_EQ(walked[n].shown, Joined(root, expected[n].first));
    EXPECT_TRUE(walked[n].only_pe_images) << walked[n].shown;
    EXPECT_EQ(walked[n].size, expected[n].second);
  }
  // Every file, whatever its content, when the walk takes them all.
  WalkOptions every_file;
  every_file.all_files = true;
  for (const Walked& file : Walk({root}, every_file)) EXPECT_FALSE(file.only_pe_images);
}

TEST_F(PathWalkTest, ReportsNamedPathsAlwaysAndShowsThemAsGiven) {
  // A root with a separator at its end gets no second one.
  const std::vector<Walked> walked =
      Walk({dir_.File("b"), dir_.File("missing"), dir_.File("a/deep/")}, {});
  ASSERT_EQ(walked.size(), 4u);
  EXPECT_EQ(walked[0].shown, dir_.File("b"));
  EXPECT_FALSE(walked[0].only_pe_images);
  EXPECT_EQ(walked[1].shown, dir_.File("missing"));
  EXPECT_FALSE(walked[1].only_pe_images);
  std::string deeper = dir_.File("a/deep/");
  deeper.append(Utf8(platform::JoinPath(u"er", u"y")));
  EXPECT_EQ(walked[2].shown, deeper);
  EXPECT_EQ(walked[3].shown, dir_.File("a/deep/z"));
}

TEST_F(PathWalkTest, StopsWhenTheQueueStops) {
  Collector put(2);
  platform::DWORD error = platform::ERROR_SUCCESS;
  EXPECT_FALSE(WalkTree(WidePath(dir_.Path()), {}, put, error));
  EXPECT_EQ(put.walked.size(), 2u);
}

// The names of a large directory come back sorted through the temporary file, as a small one's
// do from memory.
TEST(PathWalkLargeTest, WalksALargeDirectoryInNameOrder) {
  const TempDir dir;
  std::vector<std::string> names;
  for (int n = 0; n < 600; ++n) {
    std::string name = "f";
    name.append(std::to_string((n * 7919) % 600));
    names.push_back(name);
    dir.Write(names.back(), std::string("x"));
  }
  std::sort(names.begin(), names.end());
  WalkOptions options;
  options.listing = {.kept = 512, .run = 2048, .window = 128};
  const std::vector<Walked> walked = Walk({dir.Path()}, options);
  ASSERT_EQ(walked.size(), names.size());
  for (std::size_t n = 0; n < names.size(); ++n) {
    EXPECT_EQ(walked[n].shown, Joined(dir.Path(), names[n]));
  }
}

// Directories of many entries with directories among them, at several levels: each listing
// goes to the walk's one temporary file when the walk goes down from it. The model walks the
// same tree through std::filesystem, sorting each directory whole.
TEST(PathWalkLargeTest, WalksADeepTreeOfLargeDirectoriesInNameOrder) {
  const TempDir dir;
  std::mt19937 random(8);
  std::vector<std::string> directories = {""};
  for (std::size_t n = 0; n < directories.size() && directories.size() < 40; ++n) {
    for (int child = 0; child < 3; ++child) {
      std::string name = directories[n];
      name.append("d").append(std::to_string(random() % 1000)).push_back('/');
      if (std::filesystem::create_directory(std::filesystem::path(dir.File(name)))) {
        directories.push_back(name);
      }
    }
  }
  for (const std::string& directory : directories) {
    for (int file = 0; file < 60; ++file) {
      std::string name = directory;
      name.append("f").append(std::to_string(random() % 100000));
      dir.Write(name, std::string("x"));
    }
  }
  std::vector<std::string> model;
  const std::function<void(const std::string&)> visit = [&](const std::string& path) {
    std::vector<std::u16string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path))) {
      names.push_back(WidePath(entry.path().filename().generic_string()));
    }
    std::sort(names.begin(), names.end(), NameBefore);
    for (const std::u16string& name : names) {
      const std::string child = Utf8(platform::JoinPath(WidePath(path), name));
      if (std::filesystem::is_directory(std::filesystem::path(child))) {
        visit(child);
      } else {
        model.push_back(child);
      }
    }
  };
  visit(dir.Path());
  WalkOptions options;
  options.listing = {.kept = 64, .run = 300, .window = 32};
  const std::vector<Walked> walked = Walk({dir.Path()}, options);
  ASSERT_EQ(walked.size(), model.size());
  for (std::size_t n = 0; n < model.size(); ++n) ASSERT_EQ(walked[n].shown, model[n]);
}

}  // namespace
}  // namespace tarvil::test
