// Helpers of the scan's tests: JSON collected in memory and parsed back.
#pragma once

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <string>

#include "scan/file_object.h"

namespace tarvil::test {

// Collects the bytes of an object in one string.
class StringByteSink final : public JsonByteSink {
 public:
  void Write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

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

}  // namespace tarvil::test
