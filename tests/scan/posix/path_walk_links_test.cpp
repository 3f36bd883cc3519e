// The walk and what only Linux gives it here: symbolic links passed over or followed, a loop of
// links, FIFOs and a directory that cannot be listed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/code_page.h"
#include "scan/path_walk.h"
#include "tests/support/system_facts.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

class Collector final : public RequestSink {
 public:
  bool Put(ScanRequest request, std::uint64_t) override {
    shown.push_back(platform::WideCharToMultiByte(platform::CP_ACP, request.shown_path));
    return true;
  }
  std::vector<std::string> shown;
};

std::vector<std::string> Walk(const std::string& root, bool follow, bool all = false) {
  WalkOptions options;
  options.follow_links = follow;
  options.all_files = all;
  Collector put;
  platform::DWORD error = platform::ERROR_SUCCESS;
  EXPECT_TRUE(TakeNamedPath(WidePath(root), options, put, error));
  return put.shown;
}

// root/a/f, root/a/up -> .. (a loop), root/b -> a (a second way to a), root/c -> a/f,
// root/dangling -> nowhere, root/fifo.
class PathWalkLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir(dir_.File("a").c_str(), 0755), 0);
    dir_.Write("a/f", std::string("MZ"));
    ASSERT_EQ(::symlink("..", dir_.File("a/up").c_str()), 0);
    ASSERT_EQ(::symlink("a", dir_.File("b").c_str()), 0);
    ASSERT_EQ(::symlink("a/f", dir_.File("c").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", dir_.File("dangling").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir_.File("fifo").c_str(), 0644), 0);
  }

  TempDir dir_;
};

TEST_F(PathWalkLinksTest, PassesOverLinksAndFifos) {
  EXPECT_EQ(Walk(dir_.Path(), false), std::vector<std::string>{dir_.File("a/f")});
  EXPECT_EQ(Walk(dir_.Path(), false, true), std::vector<std::string>{dir_.File("a/f")});
}

TEST_F(PathWalkLinksTest, FollowsLinksIntoEachDirectoryOnce) {
  // "b" leads to "a", entered before it; "a/up" to the root itself: the loop ends there.
  EXPECT_EQ(Walk(dir_.Path(), true), (std::vector<std::string>{dir_.File("a/f"), dir_.File("c")}));
  // A link that leads nowhere is reported with every other file, and its object says why.
  EXPECT_EQ(Walk(dir_.Path(), true, true),
            (std::vector<std::string>{dir_.File("a/f"), dir_.File("c"), dir_.File("dangling")}));
}

TEST_F(PathWalkLinksTest, ReportsNamedLinksAndFifosAndFollowsANamedLinkToADirectory) {
  EXPECT_EQ(Walk(dir_.File("fifo"), false), std::vector<std::string>{dir_.File("fifo")});
  EXPECT_EQ(Walk(dir_.File("c"), false), std::vector<std::string>{dir_.File("c")});
  EXPECT_EQ(Walk(dir_.File("b"), false), std::vector<std::string>{dir_.File("b/f")});
}

TEST(PathWalkUnreadableTest, ReportsADirectoryThatCannotBeListed) {
  if (RunsAsRoot()) GTEST_SKIP() << "the superuser lists every directory";
  const TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("closed").c_str(), 0755), 0);
  dir.Write("closed/inside", std::string("x"));
  dir.Write("open", std::string("x"));
  ASSERT_EQ(::chmod(dir.File("closed").c_str(), 0), 0);
  EXPECT_EQ(Walk(dir.Path(), false),
            (std::vector<std::string>{dir.File("closed"), dir.File("open")}));
}

}  // namespace
}  // namespace tarvil::test
