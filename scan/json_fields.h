// The scan's JSON shapes of typed facts: flags, named values, times and names beside their bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_view.h"
#include "platform/file_attributes.h"
#include "scan/field_names.h"
#include "scan/json_writer.h"

namespace tarvil {

// `key`: {"value": value, "flags": [the names of the matching rows, in row order]}.
void WriteFlags(JsonWriter& json, std::u16string_view key, std::uint32_t value,
                std::span<const FlagName> names);

// `key`: {"value": value, "name": its name}, the name left out for a value without one.
void WriteNamedValue(JsonWriter& json, std::u16string_view key, std::uint32_t value,
                     std::span<const ValueName> names);

// `key`: the time in ISO 8601, UTC, to the 100 nanoseconds a FILETIME counts
// ("2026-12-20T23:37:20.1234567Z", a year past 9999 as "+10000"); null for a time the calendar
// cannot show.
void WriteFileTime(JsonWriter& json, std::u16string_view key, const platform::FILETIME& time);

// A name of UTF-16 text: `key` with the text, and `hex_key` with the UTF-16LE bytes of the
// units `stored` in hexadecimal whenever the text does not give them back: when a lone surrogate
// in it becomes U+FFFD, or when the file stores more than the text shows (a counted name cut at
// its first zero unit, as the report shows it).
void WriteWideName(JsonWriter& json, std::u16string_view key, std::u16string_view hex_key,
                   std::u16string_view name, std::u16string_view stored);
inline void WriteWideName(JsonWriter& json, std::u16string_view key, std::u16string_view hex_key,
                          std::u16string_view name) {
  WriteWideName(json, key, hex_key, name, name);
}

// A name the file stores as 8-bit text, widened as the report widens it: `key` with the text,
// and `hex_key` with the bytes in hexadecimal when the text's UTF-8 is not those bytes. `wide`
// is the widening of `bytes`.
void WriteWidenedName(JsonWriter& json, std::u16string_view key, std::u16string_view hex_key,
                      std::u16string_view wide, std::string_view bytes);
// The same for a name whose field stores more than the name (`stored`: bytes behind its first
// zero byte that are not padding); `hex_key` then gives every stored byte.
void WriteWidenedName(JsonWriter& json, std::u16string_view key, std::u16string_view hex_key,
                      std::u16string_view wide, std::string_view bytes, std::string_view stored);

// WriteWidenedName for names read where they lie in the file, however long: one longer than a
// few kilobytes is widened, compared and written in pieces, never held. Its buffers are kept
// from one name to the next, so that a listing of thousands of names allocates nothing for most.
class NameInViewWriter {
 public:
  void Write(JsonWriter& json, std::u16string_view key, std::u16string_view hex_key,
             platform::ByteView bytes);

 private:
  void WriteInPieces(JsonWriter& json, std::u16string_view key, std::u16string_view hex_key,
                     platform::ByteView bytes);

  std::vector<std::uint8_t> bytes_;
  std::string narrow_;
  std::u16string wide_;
};

// A path of the program's text, whose undecodable file-name bytes are the escapes U+DC80 +
// byte: `key` with the text, and `hex_key` with the path's bytes when they are not UTF-8.
void WritePath(JsonWriter& json, std::u16string_view key, std::u16string_view hex_key,
               std::u16string_view path);

// The most bytes a name of `units` units or bytes takes in any of the forms above, with its
// hexadecimal form and its keys: a bound for measuring elements.
[[nodiscard]] constexpr std::uint64_t NameBound(std::uint64_t units) { return 64 + 12 * units; }

}  // namespace tarvil
