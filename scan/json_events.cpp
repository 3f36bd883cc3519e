// ReadJsonEvents: RapidJSON's reader, in place and iterative, handing its events to the visitor.
#include "scan/json_events.h"

#include <rapidjson/reader.h>

namespace tarvil {
namespace {

class Handler {
 public:
  explicit Handler(JsonEventVisitor& visitor) : visitor_(visitor) {}
  bool Null() { return visitor_.OnNull(); }
  bool Bool(bool value) { return visitor_.OnBool(value); }
  bool Int(int value) { return visitor_.OnInt(value); }
  bool Uint(unsigned value) { return visitor_.OnUint(value); }
  bool Int64(std::int64_t value) { return visitor_.OnInt(value); }
  bool Uint64(std::uint64_t value) { return visitor_.OnUint(value); }
  bool Double(double value) { return visitor_.OnDouble(value); }
  // Only with kParseNumbersAsStringsFlag, which is not asked for.
  bool RawNumber(const char* /*text*/, rapidjson::SizeType /*length*/, bool /*copy*/) {
    return false;
  }
  bool String(const char* text, rapidjson::SizeType length, bool /*copy*/) {
    return visitor_.OnString({text, length});
  }
  bool Key(const char* text, rapidjson::SizeType length, bool /*copy*/) {
    return visitor_.OnKey({text, length});
  }
  bool StartObject() { return visitor_.OnStartObject(); }
  bool EndObject(rapidjson::SizeType /*members*/) { return visitor_.OnEndObject(); }
  bool StartArray() { return visitor_.OnStartArray(); }
  bool EndArray(rapidjson::SizeType /*elements*/) { return visitor_.OnEndArray(); }

 private:
  JsonEventVisitor& visitor_;
};

}  // namespace

bool ReadJsonEvents(std::string& text, JsonEventVisitor& visitor) {
  // std::string keeps a zero after its last byte, where the in-place stream stops.
  rapidjson::InsituStringStream stream(text.data());
  rapidjson::Reader reader;
  Handler handler(visitor);
  constexpr unsigned kFlags = rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag |
                              rapidjson::kParseFullPrecisionFlag;
  return !reader.Parse<kFlags>(stream, handler).IsError();
}

}  // namespace tarvil
