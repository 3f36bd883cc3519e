// The one formatter of report lines and messages: the printf conversions the report uses, typed.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "job/contract/text_sink.h"

namespace tarvil {

// A name taken from the examined file or the file system (a section, DLL, function, resource or
// stream name, a file name). It is data: each control character in it (below U+0020, U+007F,
// U+0080 to U+009F, and the escapes U+DC80 to U+DC9F that stand for such bytes of a file
// system name) is written as "\x" and two upper-case hexadecimal digits, so that it can
// neither move the cursor nor start a terminal sequence. Everything else stays as it is; a
// surrogate pair is one character, so its second half is never taken for an escape.
class Name {
 public:
  explicit Name(std::u16string_view text) : text_(text) {}
  explicit Name(const TextSource& source) : source_(&source) {}

  [[nodiscard]] std::u16string_view Text() const { return text_; }
  [[nodiscard]] const TextSource* Source() const { return source_; }

 private:
  std::u16string_view text_;
  const TextSource* source_ = nullptr;
};

// What becomes of a name's lone low surrogates. The report files keep every unit. A console
// shows UTF-8, where the escapes U+DC80 to U+DCFF of a file system name become its bytes again;
// in a name taken from the examined file (UTF-16 there) such a unit is no byte, so for the
// console it becomes U+FFFD, as every other unpaired surrogate does.
enum class NameUnits { kKept, kForConsole };

// Writes `text` to `sink` with the control characters escaped as Name describes.
void WriteEscapedName(TextSink& sink, std::u16string_view text, NameUnits units = NameUnits::kKept);

// One value for a conversion: an integer of any width, a UTF-16 string, or a name.
class FormatArg {
 public:
  template <std::integral T>
  FormatArg(T value)  // NOLINT(google-explicit-constructor): arguments convert as in printf
      : kind_(Kind::kInteger), bits_(static_cast<std::uint64_t>(value)), is_wide_(sizeof(T) == 8) {}
  FormatArg(std::u16string_view text) : kind_(Kind::kText), text_(text) {}    // NOLINT
  FormatArg(const std::u16string& text) : kind_(Kind::kText), text_(text) {}  // NOLINT
  FormatArg(const char16_t* text)                                             // NOLINT
      : kind_(Kind::kText), text_(text != nullptr ? std::u16string_view(text) : u"") {}
  FormatArg(const Name& name)  // NOLINT
      : kind_(name.Source() != nullptr ? Kind::kNameSource : Kind::kName),
        text_(name.Text()),
        source_(name.Source()) {}

  enum class Kind { kInteger, kText, kName, kNameSource };
  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] std::u16string_view text() const { return text_; }
  [[nodiscard]] const TextSource* source() const { return source_; }
  // The value as "%d" reads it: 32 bits unless the argument itself is 64 bits wide.
  [[nodiscard]] std::int64_t AsSigned() const;
  // The value as "%u", "%x" and "%X" read it: 32 bits unless the argument is 64 bits wide.
  [[nodiscard]] std::uint64_t AsUnsigned() const;

 private:
  Kind kind_;
  std::uint64_t bits_ = 0;  // integers sign-extended from their own type
  bool is_wide_ = false;
  std::u16string_view text_;
  const TextSource* source_ = nullptr;
};

// Writes `format` to `sink` with its conversions replaced by `args` in order. Understood are
// exactly those the report's formats use: "%s" (UTF-16 string or name), "%d", "%u", "%x", "%X",
// with a "0" flag, a width and the length modifiers "l" and "ll", which change nothing (a 64-bit
// argument always prints whole), and "%%"; anything else stays as written. The text of an
// argument is copied as it stands: a "%" in data is never interpreted. Names are written as
// `units` says.
void FormatTo(TextSink& sink, std::u16string_view format, std::initializer_list<FormatArg> args,
              NameUnits units = NameUnits::kKept);

// FormatTo, appending to `out`.
void AppendFormat(std::u16string& out, std::u16string_view format,
                  std::initializer_list<FormatArg> args, NameUnits units = NameUnits::kKept);

// True when an argument is a name produced in pieces, whose line is not formatted in memory.
[[nodiscard]] bool HasTextSource(std::initializer_list<FormatArg> args);

template <typename... Args>
[[nodiscard]] std::u16string Format(std::u16string_view format, const Args&... args) {
  std::u16string out;
  AppendFormat(out, format, {FormatArg(args)...});
  return out;
}

}  // namespace tarvil
