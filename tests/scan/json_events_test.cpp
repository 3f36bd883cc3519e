// ReadJsonEvents: the scan's own JSON read back event by event, numbers to the last bit.
#include "scan/json_events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "scan/json_writer.h"
#include "tests/scan/scan_test_support.h"

namespace tarvil::test {
namespace {

// The events as one line of text each, numbers by their bits.
class EventTrace final : public JsonEventVisitor {
 public:
  bool OnNull() override { return Add("null"); }
  bool OnBool(bool value) override { return Add(value ? "true" : "false"); }
  bool OnInt(std::int64_t value) override { return Add("int " + std::to_string(value)); }
  bool OnUint(std::uint64_t value) override { return Add("uint " + std::to_string(value)); }
  bool OnDouble(double value) override {
    doubles.push_back(value);
    return Add("double");
  }
  bool OnString(std::string_view text) override { return Add("string " + std::string(text)); }
  bool OnKey(std::string_view key) override { return Add("key " + std::string(key)); }
  bool OnStartObject() override { return Add("{"); }
  bool OnEndObject() override { return Add("}"); }
  bool OnStartArray() override { return Add("["); }
  bool OnEndArray() override { return Add("]"); }

  std::vector<std::string> events;
  std::vector<double> doubles;
  std::size_t stop_after = std::numeric_limits<std::size_t>::max();

 private:
  bool Add(std::string event) {
    events.push_back(std::move(event));
    return events.size() < stop_after;
  }
};

TEST(JsonEventsTest, GivesBackWhatTheWriterWrote) {
  StringByteSink sink;
  {
    JsonWriter json(sink);
    json.StartObject();
    json.Key(u"big");
    json.Uint(std::numeric_limits<std::uint64_t>::max());
    json.Key(u"least");
    json.Int(std::numeric_limits<std::int64_t>::min());
    json.Key(u"small");
    json.Uint(7);
    json.Key(u"names");
    json.StartArray();
    json.Text(u"tab\there \"quoted\" \\ \x1b[2J \u00e9\u4e2d \U0001F600");
    json.Text(u"");
    json.EndArray();
    json.Key(u"flags");
    json.StartObject();
    json.EndObject();
    json.Key(u"none");
    json.Null();
    json.Key(u"yes");
    json.Bool(true);
    json.EndObject();
    json.Flush();
  }
  std::string text = sink.text;
  EventTrace trace;
  ASSERT_TRUE(ReadJsonEvents(text, trace));
  const std::vector<std::string> expected = {
      "{",
      "key big",
      "uint 18446744073709551615",
      "key least",
      "int -9223372036854775808",
      "key small",
      "uint 7",
      "key names",
      "[",
      "string tab\there \"quoted\" \\ \x1b[2J \xc3\xa9\xe4\xb8\xad \xf0\x9f\x98\x80",
      "string ",
      "]",
      "key flags",
      "{",
      "}",
      "key none",
      "null",
      "key yes",
      "true",
      "}"};
  EXPECT_EQ(trace.events, expected);
}

// The writer's shortest decimals read back as the same doubles, bit for bit, as a reader of
// ordinary precision would not always give them; against the doubles themselves, at random.
TEST(JsonEventsTest, DoublesReadBackToTheirLastBit) {
  std::mt19937_64 generator(20270104);
  std::vector<double> values = {0.0, 2.330993, 1.439664, 7.999999,
                                0.1, 1e-300,   5e-324,   1.7976931348623157e308};
  std::uniform_real_distribution<double> entropy(0.0, 8.0);
  for (int i = 0; i < 2000; ++i) values.push_back(entropy(generator));
  for (int i = 0; i < 2000; ++i) {
    double value = 0;
    std::uint64_t bits = generator();
    std::memcpy(&value, &bits, sizeof(value));
    if (std::isfinite(value)) values.push_back(value);
  }
  StringByteSink sink;
  {
    JsonWriter json(sink);
    json.StartArray();
    for (const double value : values) json.Double(value);
    json.EndArray();
    json.Flush();
  }
  std::string text = sink.text;
  EventTrace trace;
  ASSERT_TRUE(ReadJsonEvents(text, trace));
  ASSERT_EQ(trace.doubles.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(std::memcmp(&trace.doubles[i], &values[i], sizeof(double)), 0)
        << values[i] << " read as " << trace.doubles[i];
  }
}

TEST(JsonEventsTest, StopsAtBrokenTextAndWhenTheVisitorStops) {
  for (const char* broken : {"", "{", "{\"a\":}", "[1,]", "{\"a\":1}x", "nul", "\"\\ud800"}) {
    std::string text = broken;
    EventTrace trace;
    EXPECT_FALSE(ReadJsonEvents(text, trace)) << broken;
  }
  std::string text = R"({"a":[1,2,3],"b":4})";
  EventTrace trace;
  trace.stop_after = 3;
  EXPECT_FALSE(ReadJsonEvents(text, trace));
  EXPECT_EQ(trace.events.size(), 3u);
  // Deep nesting costs heap, not stack.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EventTrace deep_trace;
  EXPECT_TRUE(ReadJsonEvents(deep, deep_trace));
  EXPECT_EQ(deep_trace.events.size(), 200000u);
}

}  // namespace
}  // namespace tarvil::test
