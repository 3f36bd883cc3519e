// The JSON shapes of typed facts: flag fields, named values, file times.
#include "scan/json_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/scan/scan_test_support.h"

namespace tarvil::test {
namespace {

std::string Object(const std::function<void(JsonWriter&)>& members) {
  StringByteSink sink;
  {
    JsonWriter json(sink);
    json.StartObject();
    members(json);
    json.EndObject();
    json.Flush();
  }
  return sink.text;
}

platform::FILETIME Ticks(std::uint64_t ticks) {
  return {static_cast<platform::DWORD>(ticks), static_cast<platform::DWORD>(ticks >> 32)};
}

TEST(JsonFieldsTest, TimesAreIso8601InUtcToTheHundredNanoseconds) {
  struct Case {
    std::uint64_t ticks;
    const char* json;
  };
  const Case cases[] = {
      {0, "\"1601-01-01T00:00:00.0000000Z\""},
      // 2012-07-02 09:05:03 UTC and 1234567 hundred nanoseconds.
      {129856935030000000ull + 1234567, "\"2012-07-02T09:05:03.1234567Z\""},
      // The last time a FILETIME holds: a year of five digits takes its sign.
      {0x7FFFFFFFFFFFFFFFull, "\"+30828-09-14T02:48:05.4775807Z\""},
      // The top bit set: no time at all.
      {0x8000000000000000ull, "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Object([&](JsonWriter& json) { WriteFileTime(json, u"t", Ticks(c.ticks)); }),
              std::string("{\"t\":") + c.json + "}");
  }
}

TEST(JsonFieldsTest, FlagsGiveTheValueAndTheNamesOfTheSetBits) {
  // Code, a 4-byte alignment (one value of the 4-bit field, not its bits) and read.
  EXPECT_EQ(Object([](JsonWriter& json) {
              WriteFlags(json, u"c", 0x40300020, kSectionCharacteristicsNames);
            }),
            "{\"c\":{\"value\":1076887584,\"flags\":[\"IMAGE_SCN_CNT_CODE\","
            "\"IMAGE_SCN_ALIGN_4BYTES\",\"IMAGE_SCN_MEM_READ\"]}}");
  // A bit without a published name shows in the value alone.
  EXPECT_EQ(
      Object([](JsonWriter& json) { WriteFlags(json, u"c", 0x0040, kFileCharacteristicsNames); }),
      "{\"c\":{\"value\":64,\"flags\":[]}}");
}

TEST(JsonFieldsTest, AValueWithoutAPublishedNameHasNoName) {
  EXPECT_EQ(Object([](JsonWriter& json) {
              WriteNamedValue(json, u"m", 0x8664, kMachineNames);
              WriteNamedValue(json, u"s", 15, kSubsystemNames);
            }),
            "{\"m\":{\"value\":34404,\"name\":\"IMAGE_FILE_MACHINE_AMD64\"},\"s\":{\"value\":15}}");
}

}  // namespace
}  // namespace tarvil::test
