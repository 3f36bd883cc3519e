// WriteMemoryObject: the object of bytes in memory is a file's object of the same bytes, but for
// what only the file system gives.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "scan/scan_limits.h"
#include "tests/scan/scan_images.h"
#include "tests/scan/scan_test_support.h"

namespace tarvil::test {
namespace {

constexpr const char* kFileSystemMembers[] = {"creation_time", "last_access_time",
                                              "last_write_time", "attributes", "streams"};

std::string String(const rapidjson::Value& value) {
  return value.IsString() ? std::string(value.GetString(), value.GetStringLength()) : "<none>";
}

const rapidjson::Value& Member(const rapidjson::Value& object, const char* key) {
  static const rapidjson::Value kNone;
  if (!object.IsObject() || !object.HasMember(key)) {
    ADD_FAILURE() << "no member " << key;
    return kNone;
  }
  return object[key];
}

std::string MemoryObjectOf(const std::u16string& name, const Bytes& bytes,
                           const ScanLimits& limits = {}) {
  StringByteSink sink;
  const ScanOutcome outcome =
      WriteMemoryObject(name, platform::ByteView(bytes.data(), bytes.size()), limits, sink);
  EXPECT_TRUE(outcome.written);
  EXPECT_EQ(outcome.bytes_read, bytes.size());
  return sink.text;
}

// Every image of the scan's tests, whole and cut short at the front's and a piece's edges (the
// pass's own boundaries), and a long one past the ring, against the object of its file.
TEST(MemoryObjectTest, IsTheFilesObjectWithoutTheFileSystemsMembers) {
  TempDir dir;
  std::vector<NamedImage> images = OrdinaryImages();
  for (NamedImage& hostile : HostileSet()) images.push_back(std::move(hostile));
  Bytes long_image = FullImage(true);
  long_image.resize(3 * 1024 * 1024 + 17, 0x5A);
  images.push_back({"past the ring", long_image});
  const Bytes full = FullImage(false);
  for (const std::size_t length : {std::size_t{1}, std::size_t{64}, std::size_t{0x400}}) {
    images.push_back({"cut at " + std::to_string(length),
                      Bytes(full.begin(), full.begin() + static_cast<long>(length))});
  }
  for (const NamedImage& image : images) {
    const std::string path = dir.Write("image.exe", image.bytes);
    const std::string file_text = ScanFile(path).text;
    rapidjson::Document expected = ParseObject(file_text);
    for (const char* member : kFileSystemMembers) expected.RemoveMember(member);
    const std::string memory_text = MemoryObjectOf(WidePath(path), image.bytes);
    EXPECT_LE(memory_text.size() + 1, ScanLimits::kDefaultMaxObjectSize) << image.name;
    const rapidjson::Document from_memory = ParseObject(memory_text);
    if (file_text.find("\"truncated\":true") == std::string::npos) {
      EXPECT_TRUE(from_memory == expected) << image.name;
    } else {
      // The lists share what the other members leave of the bound, and the file system's
      // members take some of it: a list cut to fit may end elsewhere. What is never cut is the
      // same.
      for (const char* member : {"path", "size", "md5", "sha1", "sha256", "entropy", "messages"}) {
        EXPECT_TRUE(Member(from_memory, member) == Member(expected, member))
            << image.name << " " << member;
      }
      for (const char* member : {"file_header", "optional_header", "imphash", "overlay"}) {
        EXPECT_TRUE(Member(Member(from_memory, "pe"), member) ==
                    Member(Member(expected, "pe"), member))
            << image.name << " " << member;
      }
    }
    for (const char* member : kFileSystemMembers) {
      EXPECT_FALSE(from_memory.HasMember(member)) << image.name << " " << member;
    }
  }
}

// A name too long for the bound is cut as a path is, and says so; the bytes are read all the
// same, unlike a cut path's file, which is never opened.
TEST(MemoryObjectTest, ANameTooLongIsCutAndTheBytesAreStillRead) {
  const Bytes bytes = FullImage(true);
  ScanLimits limits;
  limits.max_object_size = ScanLimits::kLeastMaxObjectSize;
  const std::u16string name(200000, u'n');
  const std::string text = MemoryObjectOf(name, bytes, limits);
  EXPECT_LE(text.size() + 1, limits.max_object_size);
  const rapidjson::Document object = ParseObject(text);
  EXPECT_TRUE(Member(object, "path_truncated").GetBool());
  const std::string path = String(Member(object, "path"));
  EXPECT_LT(path.size(), name.size());
  EXPECT_EQ(path, std::string(path.size(), 'n'));
  EXPECT_FALSE(object.HasMember("error"));

  const rapidjson::Document whole = ParseObject(MemoryObjectOf(u"short.exe", bytes, limits));
  EXPECT_FALSE(whole.HasMember("path_truncated"));
  EXPECT_EQ(String(Member(whole, "path")), "short.exe");
  EXPECT_TRUE(Member(object, "md5") == Member(whole, "md5"));
  EXPECT_TRUE(Member(Member(object, "pe"), "file_header") ==
              Member(Member(whole, "pe"), "file_header"));
}

}  // namespace
}  // namespace tarvil::test
