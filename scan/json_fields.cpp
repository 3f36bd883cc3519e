// The scan's JSON shapes of flags, values, times and names.
#include "scan/json_fields.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "job/contract/hex_digits.h"
#include "platform/code_page.h"

namespace tarvil {
namespace {

// Names up to this many bytes are widened and compared in memory; longer ones in pieces.
constexpr std::uint64_t kNameInMemoryBytes = 4096;

void AppendHex(std::string& out, std::uint8_t byte) { AppendHexDigits(out, std::span(&byte, 1)); }

bool HasLoneSurrogate(std::u16string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char16_t unit = text[at];
    if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
        text[at + 1] <= 0xDFFF) {
      ++at;
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) return true;
  }
  return false;
}

// Appends `value` as `width` decimal digits, zero-padded.
void AppendDigits(std::string& out, std::uint64_t value, std::size_t width) {
  const std::size_t start = out.size();
  out.append(width, '0');
  for (std::size_t at = out.size(); at > start; --at) {
    out[at - 1] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

void WriteFlags(JsonWriter& json, std::u16string_view key, std::uint32_t value,
                std::span<const FlagName> names) {
  json.Key(key);
  json.StartObject();
  json.Key(u"value");
  json.Uint(value);
  json.Key(u"flags");
  json.StartArray();
  for (const FlagName& name : names) {
    if ((value & name.mask) == name.bits) json.Text(name.name);
  }
  json.EndArray();
  json.EndObject();
}

void WriteNamedValue(JsonWriter& json, std::u16string_view key, std::uint32_t value,
                     std::span<const ValueName> names) {
  json.Key(key);
  json.StartObject();
  json.Key(u"value");
  json.Uint(value);
  for (const ValueName& name : names) {
    if (name.value != value) continue;
    json.Key(u"name");
    json.Text(name.name);
    break;
  }
  json.EndObject();
}

void WriteFileTime(JsonWriter& json, std::u16string_view key, const platform::FILETIME& time) {
  json.Key(key);
  platform::SYSTEMTIME calendar{};
  if (platform::FileTimeToSystemTime(time, calendar) != platform::ERROR_SUCCESS) {
    json.Null();
    return;
  }
  const std::uint64_t ticks =
      static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
  std::string text;
  // Years past 9999 (a FILETIME reaches 30828) take ISO 8601's expanded form: a sign and five
  // digits.
  if (calendar.wYear > 9999) {
    text += '+';
    AppendDigits(text, calendar.wYear, 5);
  } else {
    AppendDigits(text, calendar.wYear, 4);
  }
  const std::pair<char, std::uint64_t> fields[] = {
      {'-', calendar.wMonth},  {'-', calendar.wDay},    {'T', calendar.wHour},
      {':', calendar.wMinute}, {':', calendar.wSecond},
  };
  for (const auto& [separator, value] : fields) {
    text += separator;
    AppendDigits(text, value, 2);
  }
  text += '.';
  AppendDigits(text, ticks % 10'000'000, 7);
  text += 'Z';
  json.Ascii(text);
}

void WriteWideName(JsonWriter& json, std::u16string_view key, std::u16string_view hex_key,
                   std::u16string_view name, std::u16string_view stored) {
  json.Key(key);
  json.Text(name);
  if (name == stored && !HasLoneSurrogate(name)) return;
  std::string hex;
  hex.reserve(stored.size() * 4);
  for (const char16_t unit : stored) {
    AppendHex(hex, static_cast<std::uint8_t>(unit & 0xFF));
    AppendHex(hex, static_cast<std::uint8_t>(unit >> 8));
  }
  json.Key(hex_key);
  json.Ascii(hex);
}

void WriteWidenedName(JsonWriter& json, std::u16string_view key, std::u16string_view hex_key,
                      std::u16string_view wide, std::string_view bytes) {
  WriteWidenedName(json, key, hex_key, wide, bytes, bytes);
}

void WriteWidenedName(JsonWriter& json, std::u16string_view key, std::u16string_view hex_key,
                      std::u16string_view wide, std::string_view bytes, std::string_view stored) {
  json.Key(key);
  json.Text(wide);
  // ASCII is the same in both readings; anything else survives when it was UTF-8.
  if (stored == bytes &&
      (std::all_of(bytes.begin(), bytes.end(),
                   [](char byte) { return static_cast<unsigned char>(byte) < 0x80; }) ||
       platform::WideCharToMultiByte(platform::CP_ACP, wide) == bytes)) {
    return;
  }
  std::string hex;
  hex.reserve(stored.size() * 2);
  for (const char byte : stored) AppendHex(hex, static_cast<std::uint8_t>(byte));
  json.Key(hex_key);
  json.Ascii(hex);
}

void NameInViewWriter::Write(JsonWriter& json, std::u16string_view key, std::u16string_view hex_key,
                             platform::ByteView bytes) {
  if (bytes.Size() > kNameInMemoryBytes) {
    WriteInPieces(json, key, hex_key, bytes);
    return;
  }
  const auto length = static_cast<std::size_t>(bytes.Size());
  bytes_.resize(length);
  bytes.CopyOut(0, bytes_);
  if (std::all_of(bytes_.begin(), bytes_.end(), [](std::uint8_t byte) { return byte < 0x80; })) {
    // ASCII widens unit for unit and survives as it is.
    wide_.assign(bytes_.begin(), bytes_.end());
    json.Key(key);
    json.Text(wide_);
    return;
  }
  narrow_.assign(bytes_.begin(), bytes_.end());
  WriteWidenedName(json, key, hex_key, platform::MultiByteToWideChar(platform::CP_ACP, narrow_),
                   narrow_);
}

void NameInViewWriter::WriteInPieces(JsonWriter& json, std::u16string_view key,
                                     std::u16string_view hex_key, platform::ByteView bytes) {
  // The text goes out in pieces, and its UTF-8 is compared with the bytes on the way.
  json.Key(key);
  json.BeginText();
  platform::Utf8Encoder encoder;
  std::string encoded;
  std::vector<std::uint8_t> original;
  std::uint64_t compared = 0;
  bool survives = true;
  platform::NarrowTextInView(bytes).Widen([&](std::u16string_view piece) {
    json.TextPiece(piece);
    if (!survives) return;
    encoded.clear();
    encoder.Append(piece, encoded);
    original.resize(encoded.size());
    bytes.CopyOut(compared, original);
    survives = compared + encoded.size() <= bytes.Size() &&
               std::equal(encoded.begin(), encoded.end(), original.begin(),
                          [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
    compared += encoded.size();
  });
  json.EndText();
  encoded.clear();
  encoder.Finish(encoded);
  if (survives && encoded.empty() && compared == bytes.Size()) return;
  json.Key(hex_key);
  json.BeginText();
  std::uint8_t piece[kNameInMemoryBytes];
  std::u16string hex;
  for (std::uint64_t offset = 0; offset < bytes.Size(); offset += kNameInMemoryBytes) {
    const std::uint64_t take = std::min(kNameInMemoryBytes, bytes.Size() - offset);
    bytes.CopyOut(offset, std::span(piece, static_cast<std::size_t>(take)));
    hex.clear();
    AppendHexDigits(hex, std::span<const std::uint8_t>(piece, static_cast<std::size_t>(take)));
    json.TextPiece(hex);
  }
  json.EndText();
}

void WritePath(JsonWriter& json, std::u16string_view key, std::u16string_view hex_key,
               std::u16string_view path) {
  json.Key(key);
  json.Text(path);
  if (!HasLoneSurrogate(path)) return;
  std::string hex;
  for (const char byte : platform::WideCharToMultiByte(platform::CP_ACP, path)) {
    AppendHex(hex, static_cast<std::uint8_t>(byte));
  }
  json.Key(hex_key);
  json.Ascii(hex);
}

}  // namespace tarvil
