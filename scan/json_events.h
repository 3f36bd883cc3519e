// ReadJsonEvents: a line of the scan's JSON read back as typed events, for a caller that builds
// values of its own from them (the Python module's dicts) without a document in between.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvil {

// Each call returns false to stop the reading.
class JsonEventVisitor {
 public:
  JsonEventVisitor() = default;
  JsonEventVisitor(const JsonEventVisitor&) = delete;
  JsonEventVisitor& operator=(const JsonEventVisitor&) = delete;

  virtual bool OnNull() = 0;
  virtual bool OnBool(bool value) = 0;
  virtual bool OnInt(std::int64_t value) = 0;
  virtual bool OnUint(std::uint64_t value) = 0;
  virtual bool OnDouble(double value) = 0;
  // UTF-8, valid only during the call.
  virtual bool OnString(std::string_view text) = 0;
  virtual bool OnKey(std::string_view key) = 0;
  virtual bool OnStartObject() = 0;
  virtual bool OnEndObject() = 0;
  virtual bool OnStartArray() = 0;
  virtual bool OnEndArray() = 0;

 protected:
  ~JsonEventVisitor() = default;
};

// Reads the one JSON value of `text` (which it overwrites: the strings are unescaped in place),
// numbers to full precision, so that a double reads back as the shortest decimal written for it.
// Iterative: no depth of nesting takes more than the heap. False when the text is no whole JSON
// value or the visitor stopped.
[[nodiscard]] bool ReadJsonEvents(std::string& text, JsonEventVisitor& visitor);

}  // namespace tarvil
