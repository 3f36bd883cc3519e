// StreamDumper on every system: files without named streams.
#include "filefacts/stream_dumper.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/code_page.h"
#include "tests/support/temp_dir.h"

namespace tarvil {
namespace {

using test::TempDir;
using test::WidePath;

constexpr char kNoStream[] =
    "TAG_START_TITLEStream (ADS) Information:TAG_END_TITLE\n"
    "TAG_START_TEXTNo Stream Found.TAG_END_TEXT\n";

// A new file has its main data alone, which is never listed; a missing file has no streams to
// list. Neither gives a message.
TEST(StreamDumperTest, FilesWithoutNamedStreamsListNone) {
  const TempDir dir;
  for (const std::string& path :
       {dir.Write("plain.exe", std::string("MZ")), dir.File("gone.exe")}) {
    StreamDumper dumper;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(dumper.Open(WidePath(path).c_str()));
    const std::string text = platform::WideCharToMultiByte(platform::CP_ACP, dumper.Dump());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << path;
    EXPECT_EQ(text, kNoStream) << path;
  }
}

}  // namespace
}  // namespace tarvil
