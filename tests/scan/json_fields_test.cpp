// The JSON shapes of typed facts: flag fields, named values, file times, names and their units.
#include "scan/json_fields.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstdint>
#include <string>

#include "platform/code_page.h"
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

// The units a name's JSON gives back, read with RapidJSON as a reader of the objects would: its
// name_hex (UTF-16LE) where there is one, else the name's text.
std::u16string UnitsReadBack(const std::string& object) {
  rapidjson::GenericDocument<rapidjson::UTF16<char16_t>> document;
  document.Parse<rapidjson::kParseValidateEncodingFlag, rapidjson::UTF8<>>(object.c_str());
  EXPECT_FALSE(document.HasParseError()) << object;
  if (document.HasParseError()) return u"<not JSON>";
  if (!document.HasMember(u"h")) {
    return std::u16string(document[u"n"].GetString(), document[u"n"].GetStringLength());
  }
  const std::u16string hex(document[u"h"].GetString(), document[u"h"].GetStringLength());
  EXPECT_EQ(hex.size() % 4, 0u) << object;
  const auto digit = [](char16_t c) { return c <= u'9' ? c - u'0' : c - u'a' + 10; };
  std::u16string units;
  for (std::size_t at = 0; at + 4 <= hex.size(); at += 4) {
    units.push_back(static_cast<char16_t>(digit(hex[at]) << 4 | digit(hex[at + 1]) |
                                          digit(hex[at + 2]) << 12 | digit(hex[at + 3]) << 8));
  }
  return units;
}

// Whatever a name holds, its object gives its exact units back, and shows the report's text of
// it (a lone surrogate as U+FFFD) in "name".
TEST(JsonFieldsTest, EveryWideNameGivesItsUnitsBack) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::u16string shown;   // the report's text of the name
    std::u16string stored;  // the units the file holds
    std::u16string read;    // the text "name" reads as
    bool hex;
  };
  const Case cases[] = {
      {"plain", u"abc", u"abc", u"abc", false},
      {"a zero unit inside, cut there", u"x", u"x\0y"s, u"x", true},
      {"a zero unit at the end", u"x", u"x\0"s, u"x", true},
      {"nothing but a zero unit", u"", u"\0"s, u"", true},
      {"a zero unit shown", u"a\0b"s, u"a\0b"s, u"a\0b"s, false},
      {"a lone high surrogate", u"a\xD800", u"a\xD800", u"a\xFFFD", true},
      {"a lone low surrogate", u"\xDC00z", u"\xDC00z", u"\xFFFDz", true},
      {"an escape unit's value", u"\xDCFF", u"\xDCFF", u"\xFFFD", true},
      {"a pair the wrong way round", u"\xDC00\xD800", u"\xDC00\xD800", u"\xFFFD\xFFFD", true},
      {"a pair", u"\xD83D\xDE00", u"\xD83D\xDE00", u"\xD83D\xDE00", false},
      {"control characters", u"\x01\x1b[2J\x7f\x85\x9b\t\n", u"\x01\x1b[2J\x7f\x85\x9b\t\n",
       u"\x01\x1b[2J\x7f\x85\x9b\t\n", false},
      {"quotes and backslashes", u"\"\\/", u"\"\\/", u"\"\\/", false},
      {"a lone surrogate behind a cut", u"x", u"x\0\xD800"s, u"x", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string object =
        Object([&](JsonWriter& json) { WriteWideName(json, u"n", u"h", c.shown, c.stored); });
    EXPECT_EQ(UnitsReadBack(object), c.stored) << object;
    EXPECT_EQ(object.find("\"h\"") != std::string::npos, c.hex) << object;
    rapidjson::GenericDocument<rapidjson::UTF16<char16_t>> document;
    document.Parse<0, rapidjson::UTF8<>>(object.c_str());
    ASSERT_FALSE(document.HasParseError());
    EXPECT_EQ(std::u16string(document[u"n"].GetString(), document[u"n"].GetStringLength()), c.read);
  }
}

// An 8-bit name's bytes as its JSON gives them back: its name_hex where there is one, else the
// UTF-8 of its text.
std::string BytesReadBack(const std::string& object) {
  rapidjson::Document document;
  document.Parse<rapidjson::kParseValidateEncodingFlag>(object.c_str());
  EXPECT_FALSE(document.HasParseError()) << object;
  if (document.HasParseError()) return "<not JSON>";
  if (!document.HasMember("h")) return {document["n"].GetString(), document["n"].GetStringLength()};
  const std::string hex(document["h"].GetString(), document["h"].GetStringLength());
  const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string bytes;
  for (std::size_t at = 0; at + 2 <= hex.size(); at += 2) {
    bytes.push_back(static_cast<char>(digit(hex[at]) << 4 | digit(hex[at + 1])));
  }
  return bytes;
}

// The same for names the file stores as 8-bit text (a section's field among them, whose bytes
// behind a first zero are kept when they are not padding).
TEST(JsonFieldsTest, EveryNarrowNameGivesItsBytesBack) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string bytes;   // the name, to its first zero byte
    std::string stored;  // what the field holds, without its zero padding
    bool hex;
  };
  const Case cases[] = {
      {"ASCII", ".text", ".text", false},
      {"UTF-8", "caf\xC3\xA9", "caf\xC3\xA9", false},
      {"a byte that is not UTF-8", "caf\xE9", "caf\xE9", true},
      {"an encoded surrogate", "\xED\xA0\x80", "\xED\xA0\x80", true},
      {"control characters", "\x01\x1b[2J\x7f", "\x01\x1b[2J\x7f", false},
      {"bytes behind a zero", ".t", ".t\0xy"s, true},
      {"nothing before a zero", "", "\0\x01"s, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string wide = platform::MultiByteToWideChar(platform::CP_ACP, c.bytes);
    const std::string object = Object(
        [&](JsonWriter& json) { WriteWidenedName(json, u"n", u"h", wide, c.bytes, c.stored); });
    EXPECT_EQ(BytesReadBack(object), c.stored) << object;
    EXPECT_EQ(object.find("\"h\"") != std::string::npos, c.hex) << object;
  }
}

}  // namespace
}  // namespace tarvil::test
