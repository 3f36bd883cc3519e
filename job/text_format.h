// The one formatter of report lines and messages: the printf conversions the report uses, typed.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tarvil {

// One value for a conversion: an integer of any width, or a UTF-16 string.
class FormatArg {
 public:
  template <std::integral T>
  FormatArg(T value)  // NOLINT(google-explicit-constructor): arguments convert as in printf
      : kind_(Kind::kInteger), bits_(static_cast<std::uint64_t>(value)), is_wide_(sizeof(T) == 8) {}
  FormatArg(std::u16string_view text) : kind_(Kind::kText), text_(text) {}    // NOLINT
  FormatArg(const std::u16string& text) : kind_(Kind::kText), text_(text) {}  // NOLINT
  FormatArg(const char16_t* text)                                             // NOLINT
      : kind_(Kind::kText), text_(text != nullptr ? std::u16string_view(text) : u"") {}

  enum class Kind { kInteger, kText };
  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] std::u16string_view text() const { return text_; }
  // The value as "%d" reads it: 32 bits unless the argument itself is 64 bits wide.
  [[nodiscard]] std::int64_t AsSigned() const;
  // The value as "%u", "%x" and "%X" read it: 32 bits unless the argument is 64 bits wide.
  [[nodiscard]] std::uint64_t AsUnsigned() const;

 private:
  Kind kind_;
  std::uint64_t bits_ = 0;  // integers sign-extended from their own type
  bool is_wide_ = false;
  std::u16string_view text_;
};

// Appends `format` to `out` with its conversions replaced by `args` in order. Understood:
// "%s" (UTF-16 string), "%d", "%u", "%x", "%X", with a "0" flag, a width and the length
// modifiers "l" and "ll", which change nothing (a 64-bit argument always prints whole), and
// "%%". The text of an argument is copied as it stands: a "%" in data is never interpreted.
void AppendFormat(std::u16string& out, std::u16string_view format,
                  std::initializer_list<FormatArg> args);

template <typename... Args>
[[nodiscard]] std::u16string Format(std::u16string_view format, const Args&... args) {
  std::u16string out;
  AppendFormat(out, format, {FormatArg(args)...});
  return out;
}

}  // namespace tarvil
