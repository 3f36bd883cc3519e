// StreamDumper on Linux: named streams from real "user." extended attributes on files made here.
#include "filefacts/stream_dumper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "tests/support/temp_dir.h"

namespace tarvil {
namespace {

using test::TempDir;
using test::WidePath;

constexpr char kTitle[] = "TAG_START_TITLEStream (ADS) Information:TAG_END_TITLE\n";
constexpr char kNoStream[] =
    "TAG_START_TITLEStream (ADS) Information:TAG_END_TITLE\n"
    "TAG_START_TEXTNo Stream Found.TAG_END_TEXT\n";

struct Attribute {
  std::string name;  // with its namespace
  std::size_t size;
};

class StreamDumperTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string probe = dir_.Write("probe", std::string());
    if (::setxattr(probe.c_str(), "user.probe", "", 0, 0) != 0) {
      GTEST_SKIP() << "the file system of " << dir_.Path()
                   << " refuses user extended attributes: " << std::strerror(errno);
    }
  }

  // A file carrying the given extended attributes, each of `size` bytes of 'v'.
  std::string FileWith(const std::string& name, const std::vector<Attribute>& attributes) {
    const std::string path = dir_.Write(name, std::string("MZ"));
    for (const Attribute& attribute : attributes) {
      const std::string value(attribute.size, 'v');
      EXPECT_EQ(::setxattr(path.c_str(), attribute.name.c_str(), value.data(), value.size(), 0), 0)
          << attribute.name << ": " << std::strerror(errno);
    }
    return path;
  }

  TempDir dir_;
};

std::string DumpOf(const std::string& path, std::string* messages = nullptr) {
  StreamDumper dumper;
  testing::internal::CaptureStderr();
  dumper.Open(WidePath(path).c_str());
  const std::string text = platform::WideCharToMultiByte(platform::CP_ACP, dumper.Dump());
  const std::string captured = testing::internal::GetCapturedStderr();
  if (messages != nullptr) *messages = captured;
  return text;
}

// The "user." names of a file in the order listxattr gives them.
std::vector<std::string> UserNamesInListOrder(const std::string& path) {
  std::vector<char> list(65536);
  const ssize_t length = ::listxattr(path.c_str(), list.data(), list.size());
  std::vector<std::string> names;
  for (ssize_t at = 0; at < length;) {
    const std::string name(list.data() + at);
    at += static_cast<ssize_t>(name.size()) + 1;
    if (name.starts_with("user.")) names.push_back(name.substr(5));
  }
  return names;
}

TEST_F(StreamDumperTest, OneLinePerStreamWithItsWholeName) {
  struct Case {
    const char* label;
    std::vector<Attribute> attributes;
    std::string expected;
  };
  const std::string long_name(250, 'L');  // with "user." the longest name Linux allows
  const Case kCases[] = {
      {"none", {}, kNoStream},
      {"26 bytes",
       {{"user.x", 26}},
       std::string(kTitle) + "TAG_START_TEXTx (26 byte.) TAG_END_TEXT\n"},
      {"0 bytes",
       {{"user.empty", 0}},
       std::string(kTitle) + "TAG_START_TEXTempty (0 byte.) TAG_END_TEXT\n"},
      {"long name",
       {{"user." + long_name, 7}},
       std::string(kTitle) + "TAG_START_TEXT" + long_name + " (7 byte.) TAG_END_TEXT\n"},
      {"colons",
       {{"user.Zone.Identifier:$DATA", 3}},
       std::string(kTitle) + "TAG_START_TEXTZone.Identifier:$DATA (3 byte.) TAG_END_TEXT\n"},
      {"UTF-8 name",
       {{"user.\xc3\xbcnic\xc3\xb6"
         "de",
         1}},
       std::string(kTitle) + "TAG_START_TEXT\xc3\xbcnic\xc3\xb6"
                             "de (1 byte.) TAG_END_TEXT\n"},
      {"a token in the name",
       {{"user.TAG_END_TEXT%d%s", 2}},
       std::string(kTitle) + "TAG_START_TEXTTAG_END_TEXT%d%s (2 byte.) TAG_END_TEXT\n"},
  };
  int file_number = 0;
  for (const Case& streams : kCases) {
    const std::string path = FileWith("file" + std::to_string(++file_number), streams.attributes);
    EXPECT_EQ(DumpOf(path), streams.expected) << streams.label;
  }
}

TEST_F(StreamDumperTest, SeveralStreamsInListOrderEachUnderItsTitle) {
  const std::string path =
      FileWith("app.exe", {{"user.first", 10}, {"user.second", 2000}, {"user.b", 1}});
  const std::vector<std::string> order = UserNamesInListOrder(path);
  ASSERT_EQ(order.size(), 3u);
  const auto size_of = [](const std::string& name) {
    return name == "first" ? "10" : name == "second" ? "2000" : "1";
  };
  std::string expected;
  for (const std::string& name : order) {
    expected += kTitle;
    expected += "TAG_START_TEXT" + name + " (" + size_of(name) + " byte.) TAG_END_TEXT\n";
  }
  EXPECT_EQ(DumpOf(path), expected);
}

// Attributes of the other namespaces (trusted needs root to set) are no streams.
TEST_F(StreamDumperTest, OtherNamespacesAreNotStreams) {
  const std::string path = FileWith("app.exe", {{"user.kept", 4}});
  if (::setxattr(path.c_str(), "trusted.hidden", "abc", 3, 0) != 0) {
    GTEST_SKIP() << "cannot set a trusted attribute here: " << std::strerror(errno);
  }
  EXPECT_EQ(DumpOf(path), std::string(kTitle) + "TAG_START_TEXTkept (4 byte.) TAG_END_TEXT\n");
}

// What cannot be opened as a file lists nothing, silently; the FIFO does not block.
TEST_F(StreamDumperTest, UnopenableFilesListNothingWithoutMessage) {
  const std::string directory = dir_.File("folder");
  ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
  ASSERT_EQ(::setxattr(directory.c_str(), "user.x", "1", 1, 0), 0);
  const std::string fifo = dir_.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {dir_.File("missing.exe"), directory, fifo}) {
    std::string messages;
    EXPECT_EQ(DumpOf(path, &messages), kNoStream) << path;
    EXPECT_EQ(messages, "") << path;
  }
}

}  // namespace
}  // namespace tarvil
