// Md5Digest on Linux: a FIFO is refused before any read, so nothing waits for a writer.
#include "filefacts/md5_digest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace tarvil {
namespace {

TEST(Md5DigestFifoTest, AFifoIsRefusedWithoutWaiting) {
  test::TempDir dir;
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Md5Digest digest;
  EXPECT_EQ(digest.DigestFile(test::WidePath(fifo).c_str()), 5);
  EXPECT_STREQ(digest.HexText(), "");
}

}  // namespace
}  // namespace tarvil
