// The report formatter: a small printf for UTF-16 with typed arguments.
#include "job/text_format.h"

#include <array>
#include <cstddef>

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

struct Conversion {
  bool zero_pad = false;
  bool left_justify = false;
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

void AppendPadded(std::u16string& out, std::u16string_view sign, std::u16string_view body,
                  const Conversion& conversion) {
  const std::size_t length = sign.size() + body.size();
  const std::size_t padding = conversion.width > length ? conversion.width - length : 0;
  if (conversion.left_justify) {
    out += sign;
    out += body;
    out.append(padding, u' ');
  } else if (conversion.zero_pad) {
    out += sign;
    out.append(padding, u'0');
    out += body;
  } else {
    out.append(padding, u' ');
    out += sign;
    out += body;
  }
}

void AppendInteger(std::u16string& out, const FormatArg& arg, const Conversion& conversion) {
  DigitBuffer buffer;
  std::u16string_view digits;
  std::u16string_view sign;
  if (conversion.type == u'd' || conversion.type == u'i' || conversion.type == u's') {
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
  AppendPadded(out, sign, digits, conversion);
}

void AppendArgument(std::u16string& out, const FormatArg& arg, const Conversion& conversion) {
  if (arg.kind() == FormatArg::Kind::kText) {
    Conversion text_conversion = conversion;
    text_conversion.zero_pad = false;
    AppendPadded(out, u"", arg.text(), text_conversion);
  } else {
    AppendInteger(out, arg, conversion);
  }
}

bool IsConversionType(char16_t unit) {
  return unit == u's' || unit == u'd' || unit == u'i' || unit == u'u' || unit == u'x' ||
         unit == u'X';
}

}  // namespace

void AppendFormat(std::u16string& out, std::u16string_view format,
                  std::initializer_list<FormatArg> args) {
  const FormatArg* next_arg = args.begin();
  std::size_t i = 0;
  while (i < format.size()) {
    const std::size_t percent = format.find(u'%', i);
    if (percent == std::u16string_view::npos) {
      out.append(format.substr(i));
      return;
    }
    out.append(format.substr(i, percent - i));
    std::size_t j = percent + 1;
    if (j < format.size() && format[j] == u'%') {
      out.push_back(u'%');
      i = j + 1;
      continue;
    }
    Conversion conversion;
    for (; j < format.size() && (format[j] == u'0' || format[j] == u'-'); ++j) {
      if (format[j] == u'0') conversion.zero_pad = true;
      if (format[j] == u'-') conversion.left_justify = true;
    }
    for (; j < format.size() && format[j] >= u'0' && format[j] <= u'9'; ++j) {
      conversion.width = conversion.width * 10 + static_cast<std::size_t>(format[j] - u'0');
    }
    while (j < format.size() && (format[j] == u'l' || format[j] == u'h')) ++j;
    if (j >= format.size() || !IsConversionType(format[j])) {
      // Not a conversion this formatter knows: the text stays as written.
      out.append(format.substr(percent, j - percent));
      i = j;
      continue;
    }
    conversion.type = format[j];
    if (next_arg != args.end()) AppendArgument(out, *next_arg++, conversion);
    i = j + 1;
  }
}

}  // namespace tarvil
