// The report formatter: a small printf for UTF-16 with typed arguments.
#include "job/contract/text_format.h"

#include <array>
#include <cstddef>

#include "job/contract/unit_search.h"

namespace tarvil {

std::int64_t FormatArg::AsSigned() const {
  if (is_wide_) return static_cast<std::int64_t>(bits_);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits_));
}

std::uint64_t FormatArg::AsUnsigned() const {
  if (is_wide_) return bits_;
  return static_cast<std::uint32_t>(bits_);
}

namespace {

// How the units of one name are shown, piece by piece: a unit's meaning can hang on the one
// before it, which may have ended the piece before.
class NameEscaper {
 public:
  explicit NameEscaper(NameUnits units) : units_(units) {}

  // The units `text` takes once shown.
  [[nodiscard]] std::size_t Length(std::u16string_view text) {
    std::size_t length = text.size();
    for (const char16_t unit : text) {
      if (ControlValue(unit) >= 0) length += 3;
      after_high_ = IsHighSurrogate(unit);
    }
    return length;
  }

  void Write(TextSink& sink, std::u16string_view text) {
    std::size_t first = 0;
    while (first < text.size() && Plain(text[first])) {
      after_high_ = IsHighSurrogate(text[first]);
      ++first;
    }
    if (first == text.size()) {
      if (!text.empty()) sink.Write(text);
      return;
    }
    // Escaped in batches, so that a name made of control characters still travels in large
    // pieces.
    constexpr std::size_t kBatch = 4096;
    constexpr std::u16string_view kHex = u"0123456789ABCDEF";
    std::u16string escaped(text.substr(0, first));
    for (std::size_t i = first; i < text.size(); ++i) {
      const char16_t unit = text[i];
      const int value = ControlValue(unit);
      if (value >= 0) {
        escaped += u"\\x";
        escaped.push_back(kHex[static_cast<std::size_t>(value) >> 4]);
        escaped.push_back(kHex[static_cast<std::size_t>(value) & 0xF]);
      } else if (ReplacedForConsole(unit)) {
        escaped.push_back(u'\uFFFD');
      } else {
        escaped.push_back(unit);
      }
      after_high_ = IsHighSurrogate(unit);
      if (escaped.size() >= kBatch) {
        sink.Write(escaped);
        escaped.clear();
      }
    }
    if (!escaped.empty()) sink.Write(escaped);
  }

 private:
  static bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
  static bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

  // The value a control unit shows after "\x", or none (-1) for a unit that is not escaped.
  [[nodiscard]] int ControlValue(char16_t unit) const {
    if (unit < 0x20 || unit == 0x7F || (unit >= 0x80 && unit <= 0x9F)) return unit;
    // A byte 0x80..0x9F of a file system name that is not UTF-8 travels as U+DC80 + byte, alone.
    if (!after_high_ && unit >= 0xDC80 && unit <= 0xDC9F) return unit - 0xDC00;
    return -1;
  }
  [[nodiscard]] bool ReplacedForConsole(char16_t unit) const {
    return units_ == NameUnits::kForConsole && !after_high_ && IsLowSurrogate(unit);
  }
  [[nodiscard]] bool Plain(char16_t unit) const {
    return ControlValue(unit) < 0 && !ReplacedForConsole(unit);
  }

  NameUnits units_;
  bool after_high_ = false;
};

// Passes text on with its control characters escaped; used around names produced in pieces.
class EscapingSink final : public TextSink {
 public:
  EscapingSink(TextSink& next, NameUnits units) : next_(next), escaper_(units) {}
  void Write(std::u16string_view text) override { escaper_.Write(next_, text); }

 private:
  TextSink& next_;
  NameEscaper escaper_;
};

// Where formatted text goes: appended to a string, or written to a sink in pieces.
class StringOut {
 public:
  StringOut(std::u16string& out, NameUnits units) : out_(out), units_(units) {}
  void Put(std::u16string_view text) { out_.append(text); }
  void Fill(std::size_t count, char16_t unit) { out_.append(count, unit); }
  [[nodiscard]] std::size_t NameLength(std::u16string_view name) const {
    return NameEscaper(units_).Length(name);
  }
  void PutName(std::u16string_view name) {
    StringSink sink(out_);
    NameEscaper(units_).Write(sink, name);
  }
  void PutSource(const TextSource& source) {
    StringSink sink(out_);
    EscapingSink escaping(sink, units_);
    source.WriteTo(escaping);
  }

 private:
  std::u16string& out_;
  NameUnits units_;
};

class SinkOut {
 public:
  SinkOut(TextSink& sink, NameUnits units) : sink_(sink), units_(units) {}
  void Put(std::u16string_view text) {
    if (!text.empty()) sink_.Write(text);
  }
  void Fill(std::size_t count, char16_t unit) {
    const std::u16string fill(count, unit);
    Put(fill);
  }
  [[nodiscard]] std::size_t NameLength(std::u16string_view name) const {
    return NameEscaper(units_).Length(name);
  }
  void PutName(std::u16string_view name) { NameEscaper(units_).Write(sink_, name); }
  void PutSource(const TextSource& source) {
    EscapingSink escaping(sink_, units_);
    source.WriteTo(escaping);
  }

 private:
  TextSink& sink_;
  NameUnits units_;
};

struct Conversion {
  bool zero_pad = false;
  std::size_t width = 0;
  char16_t type = 0;
};

// The digits of `value`, most significant first, written to the end of `buffer`: 64 bits take
// at most 20 decimal digits.
using DigitBuffer = std::array<char16_t, 24>;
std::u16string_view Digits(DigitBuffer& buffer, std::uint64_t value, unsigned base, bool upper) {
  const char16_t* symbols = upper ? u"0123456789ABCDEF" : u"0123456789abcdef";
  std::size_t start = buffer.size();
  do {
    buffer[--start] = symbols[value % base];
    value /= base;
  } while (value != 0);
  return std::u16string_view(buffer.data() + start, buffer.size() - start);
}

template <typename Out, typename Body>
void PutPadded(Out& out, std::u16string_view sign, std::size_t body_length, Body put_body,
               const Conversion& conversion) {
  const std::size_t length = sign.size() + body_length;
  const std::size_t padding = conversion.width > length ? conversion.width - length : 0;
  if (conversion.zero_pad) {
    out.Put(sign);
    out.Fill(padding, u'0');
    put_body();
  } else {
    out.Fill(padding, u' ');
    out.Put(sign);
    put_body();
  }
}

template <typename Out>
void PutInteger(Out& out, const FormatArg& arg, const Conversion& conversion) {
  DigitBuffer buffer;
  std::u16string_view digits;
  std::u16string_view sign;
  if (conversion.type == u'd' || conversion.type == u's') {
    const std::int64_t value = arg.AsSigned();
    std::uint64_t magnitude = static_cast<std::uint64_t>(value);
    if (value < 0) {
      sign = u"-";
      magnitude = ~magnitude + 1;
    }
    digits = Digits(buffer, magnitude, 10, false);
  } else if (conversion.type == u'u') {
    digits = Digits(buffer, arg.AsUnsigned(), 10, false);
  } else {
    digits = Digits(buffer, arg.AsUnsigned(), 16, conversion.type == u'X');
  }
  PutPadded(
      out, sign, digits.size(), [&] { out.Put(digits); }, conversion);
}

template <typename Out>
void PutArgument(Out& out, const FormatArg& arg, const Conversion& conversion) {
  Conversion text_conversion = conversion;
  text_conversion.zero_pad = false;
  switch (arg.kind()) {
    case FormatArg::Kind::kInteger:
      PutInteger(out, arg, conversion);
      return;
    case FormatArg::Kind::kText:
      PutPadded(
          out, u"", arg.text().size(), [&] { out.Put(arg.text()); }, text_conversion);
      return;
    case FormatArg::Kind::kName:
      PutPadded(
          out, u"", out.NameLength(arg.text()), [&] { out.PutName(arg.text()); }, text_conversion);
      return;
    case FormatArg::Kind::kNameSource:
      // A name produced in pieces has no length up front; no format pads one.
      out.PutSource(*arg.source());
      return;
  }
}

bool IsConversionType(char16_t unit) {
  return unit == u's' || unit == u'd' || unit == u'u' || unit == u'x' || unit == u'X';
}

template <typename Out>
void FormatWith(Out& out, std::u16string_view format, std::initializer_list<FormatArg> args) {
  const FormatArg* next_arg = args.begin();
  std::size_t i = 0;
  while (i < format.size()) {
    const std::size_t percent = FindUnit(format, u'%', i);
    if (percent == std::u16string_view::npos) {
      out.Put(format.substr(i));
      return;
    }
    out.Put(format.substr(i, percent - i));
    std::size_t j = percent + 1;
    if (j < format.size() && format[j] == u'%') {
      out.Put(u"%");
      i = j + 1;
      continue;
    }
    Conversion conversion;
    for (; j < format.size() && format[j] == u'0'; ++j) conversion.zero_pad = true;
    for (; j < format.size() && format[j] >= u'0' && format[j] <= u'9'; ++j) {
      conversion.width = conversion.width * 10 + static_cast<std::size_t>(format[j] - u'0');
    }
    while (j < format.size() && format[j] == u'l') ++j;
    if (j >= format.size() || !IsConversionType(format[j])) {
      // Not a conversion this formatter knows: the text stays as written.
      out.Put(format.substr(percent, j - percent));
      i = j;
      continue;
    }
    conversion.type = format[j];
    if (next_arg != args.end()) PutArgument(out, *next_arg++, conversion);
    i = j + 1;
  }
}

}  // namespace

void WriteEscapedName(TextSink& sink, std::u16string_view text, NameUnits units) {
  NameEscaper(units).Write(sink, text);
}

void FormatTo(TextSink& sink, std::u16string_view format, std::initializer_list<FormatArg> args,
              NameUnits units) {
  SinkOut out(sink, units);
  FormatWith(out, format, args);
}

void AppendFormat(std::u16string& out, std::u16string_view format,
                  std::initializer_list<FormatArg> args, NameUnits units) {
  StringOut string_out(out, units);
  FormatWith(string_out, format, args);
}

bool HasTextSource(std::initializer_list<FormatArg> args) {
  for (const FormatArg& arg : args) {
    if (arg.kind() == FormatArg::Kind::kNameSource) return true;
  }
  return false;
}

}  // namespace tarvil
