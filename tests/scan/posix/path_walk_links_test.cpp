// The walk and what only Linux gives it here: symbolic links passed over or followed, a loop of
// links, FIFOs, sockets and devices, and a directory that cannot be listed.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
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

// Followed, a link is passed over by the rule of what it leads to: FIFOs, sockets and devices
// always are, however many links lie on the way. Named, each is reported as any path is.
TEST(PathWalkLinkTargetsTest, PassesOverLinksToFifosSocketsAndDevices) {
  const TempDir dir;
  dir.Write("file", std::string("MZ"));
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0644), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = dir.File("socket");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(listener);
  const struct {
    const char* link;
    std::string target;
  } links[] = {
      {"to-fifo", dir.File("fifo")}, {"to-socket", dir.File("socket")}, {"to-null", "/dev/null"},
      {"to-zero", "/dev/zero"},      {"to-link-to-fifo", "to-fifo"},    {"to-file", "file"},
  };
  for (const auto& link : links) {
    ASSERT_EQ(::symlink(link.target.c_str(), dir.File(link.link).c_str()), 0) << link.link;
  }
  for (const bool all : {false, true}) {
    EXPECT_EQ(Walk(dir.Path(), true, all),
              (std::vector<std::string>{dir.File("file"), dir.File("to-file")}))
        << "all " << all;
  }
  for (const auto& link : links) {
    EXPECT_EQ(Walk(dir.File(link.link), true), std::vector<std::string>{dir.File(link.link)});
  }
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
