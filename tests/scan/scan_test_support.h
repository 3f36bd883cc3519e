// Helpers of the scan's tests: the object of a file, and its parts read back.
#pragma once

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <string>
#include <vector>

#include "scan/file_object.h"
#include "scan/json_writer.h"
#include "scan/object_budget.h"
#include "scan/pe_object.h"
#include "scan/scan_limits.h"
#include "scan/scan_messages.h"
#include "tests/support/pe_image_builder.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {

// Collects the bytes of an object in one string.
class StringByteSink final : public JsonByteSink {
 public:
  void Write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

struct ScannedObject {
  ScanOutcome outcome;
  std::string text;  // without a line end
};

inline ScannedObject ScanFile(const std::string& path, const ScanLimits& limits = {},
                              bool only_pe_images = false) {
  ScanRequest request;
  request.path = WidePath(path);
  request.shown_path = request.path;
  request.only_pe_images = only_pe_images;
  StringByteSink sink;
  ScannedObject scanned;
  scanned.outcome = WriteFileObject(request, limits, sink);
  scanned.text = std::move(sink.text);
  return scanned;
}

// The object as a document; an empty object, after a failure, when it is not one JSON object.
inline rapidjson::Document ParseObject(const std::string& text) {
  rapidjson::Document document;
  document.Parse<rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
  EXPECT_FALSE(document.HasParseError())
      << rapidjson::GetParseError_En(document.GetParseError()) << " at "
      << document.GetErrorOffset() << " of " << text.substr(0, 2000);
  if (document.HasParseError() || !document.IsObject()) document.SetObject();
  return document;
}

// The members the image's bytes give, read from memory, under areas of `cap` bytes and an object
// of at most `max_object_size`.
inline rapidjson::Document ImageObjectOf(
    const Bytes& bytes, std::uint64_t cap = kReportTextCap,
    std::uint64_t max_object_size = ScanLimits::kDefaultMaxObjectSize) {
  StringByteSink sink;
  {
    JsonWriter json(sink);
    ScanMessages messages;
    json.StartObject();
    ObjectBudget budget(ScanLimits{cap, max_object_size}, FixedMembersBound(9, 9));
    const platform::ByteView file(bytes.data(), bytes.size());
    WriteImageMembers(json, file, platform::FindImageFrame(file, kScanLayoutRule), u"image.exe",
                      budget, messages);
    messages.WriteMember(json);
    json.EndObject();
    json.Flush();
  }
  return ParseObject(sink.text);
}

// The object's "pe", or a null value when it has none.
inline const rapidjson::Value& Pe(const rapidjson::Document& object) {
  static const rapidjson::Value kNone;
  return object.HasMember("pe") ? object["pe"] : kNone;
}

// The "messages" of an object.
inline std::vector<std::string> MessagesOf(const rapidjson::Value& object) {
  std::vector<std::string> messages;
  if (!object.IsObject() || !object.HasMember("messages")) return messages;
  for (const rapidjson::Value& message : object["messages"].GetArray()) {
    messages.emplace_back(message.GetString(), message.GetStringLength());
  }
  return messages;
}

}  // namespace tarvil::test
