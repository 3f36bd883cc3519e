// JsonWriter: RFC 8259 UTF-8 whatever the program text holds, control characters escaped.
#include "scan/json_writer.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstdint>
#include <random>
#include <string>

#include "platform/code_page.h"
#include "tests/scan/scan_test_support.h"

namespace tarvil::test {
namespace {

std::string Written(const std::function<void(JsonWriter&)>& write) {
  StringByteSink sink;
  {
    JsonWriter json(sink);
    write(json);
    json.Flush();
  }
  return sink.text;
}

std::string TextValue(std::u16string_view text) {
  return Written([&](JsonWriter& json) { json.Text(text); });
}

TEST(JsonWriterTest, EscapesEveryControlCharacterAndKeepsTheRest) {
  EXPECT_EQ(TextValue(u"a\x1b[2J\"\\/\n\t"), "\"a\\u001B[2J\\\"\\\\/\\n\\t\"");
  // DEL and the C1 controls, which JSON would leave raw, are escaped too.
  EXPECT_EQ(TextValue(u"x\x7fy\x80\x9b"
                      u"z\xa0"),
            "\"x\\u007Fy\\u0080\\u009Bz\xc2\xa0\"");
  EXPECT_EQ(TextValue(u"Fünf €"), "\"F\xc3\xbcnf \xe2\x82\xac\"");
}

TEST(JsonWriterTest, LoneSurrogatesBecomeTheReplacementCharacter) {
  const std::string replacement = "\xef\xbf\xbd";
  const char16_t pair[] = {0xD83D, 0xDE00, 0};  // U+1F600
  EXPECT_EQ(TextValue(pair), "\"\xf0\x9f\x98\x80\"");
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC80, 0xDBFF, 0};
  EXPECT_EQ(TextValue(lone), "\"a" + replacement + "b" + replacement + replacement + "\"");
}

TEST(JsonWriterTest, APairSplitBetweenPiecesIsOneCharacter) {
  const std::string written = Written([](JsonWriter& json) {
    json.StartArray();
    json.BeginText();
    const char16_t first[] = {u'a', 0xD83D};
    const char16_t second[] = {0xDE00, u'b'};
    json.TextPiece(std::u16string_view(first, 2));
    json.TextPiece(std::u16string_view(second, 2));
    json.EndText();
    json.BeginText();
    json.TextPiece(std::u16string_view(first, 2));  // a high surrogate left at the end
    json.EndText();
    json.Uint(7);
    json.EndArray();
  });
  EXPECT_EQ(written,
            "[\"a\xf0\x9f\x98\x80"
            "b\",\"a\xef\xbf\xbd\",7]");
}

TEST(JsonWriterTest, IntegersAreExactAt64Bits) {
  EXPECT_EQ(Written([](JsonWriter& json) {
              json.StartObject();
              json.Key(u"max");
              json.Uint(UINT64_MAX);
              json.Key(u"min");
              json.Int(INT64_MIN);
              json.EndObject();
            }),
            "{\"max\":18446744073709551615,\"min\":-9223372036854775808}");
}

// The reading of a text back from JSON, against a model of what the writer promises: every
// unit kept, a lone surrogate replaced, and only printable ASCII and characters above U+009F
// left raw. Random texts mix every kind of unit, in pieces of random length.
TEST(JsonWriterTest, RandomTextsReadBackAsTheirModel) {
  std::mt19937 random(20261221);
  const char16_t kinds[] = {u'a', u'"',   u'\\',  0x01,   0x1F,   0x7F,   0x85,
                            0xA0, 0x20AC, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFFFF};
  for (int round = 0; round < 2000; ++round) {
    std::u16string text(random() % 40, u'x');
    for (char16_t& unit : text) unit = kinds[random() % std::size(kinds)];
    // The model: a high surrogate followed by a low one is one character, any other surrogate
    // is U+FFFD.
    std::u16string model;
    for (std::size_t at = 0; at < text.size(); ++at) {
      const char16_t unit = text[at];
      const bool high = unit >= 0xD800 && unit <= 0xDBFF;
      const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
      if (high && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF) {
        model += unit;
        model += text[++at];
      } else {
        model += high || low ? char16_t{0xFFFD} : unit;
      }
    }
    const std::string written = Written([&](JsonWriter& json) {
      json.StartArray();
      json.Text(text);
      json.BeginText();
      for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = std::min<std::size_t>(random() % 5, text.size() - at);
        json.TextPiece(std::u16string_view(text).substr(at, length));
        at += length;
      }
      json.EndText();
      json.EndArray();
    });
    for (const char byte : written) {
      const auto value = static_cast<unsigned char>(byte);
      ASSERT_TRUE(value >= 0x20 && value != 0x7F) << "raw control byte in " << written;
    }
    ASSERT_EQ(written.find("\xc2\x80"), std::string::npos);
    ASSERT_EQ(written.find("\xc2\x85"), std::string::npos);
    const rapidjson::Document document = ParseObject("{\"v\":" + written + "}");
    ASSERT_TRUE(document.HasMember("v"));
    const std::string expected = platform::WideCharToMultiByte(platform::CP_ACP, model);
    for (const rapidjson::Value& value : document["v"].GetArray()) {
      ASSERT_EQ(std::string(value.GetString(), value.GetStringLength()), expected) << written;
    }
  }
}

}  // namespace
}  // namespace tarvil::test
