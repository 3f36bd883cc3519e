// JsonWriter: RapidJSON's Writer, and the few texts it is not to write itself.
#include "scan/json_writer.h"

#include <rapidjson/writer.h>

#include <algorithm>
#include <array>
#include <string>

namespace tarvil {
namespace {

constexpr char16_t kReplacementCharacter = 0xFFFD;

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
// DEL and the C1 controls, which JSON leaves raw but a terminal may act on.
bool IsUnescapedControl(char16_t unit) { return unit == 0x7F || (unit >= 0x80 && unit <= 0x9F); }

// The output stream of the writer: a fixed buffer that drains into the sink when full.
class BufferedOutput {
 public:
  using Ch = char;
  explicit BufferedOutput(JsonByteSink& sink) : sink_(sink) {}
  void Put(char c) {
    buffer_[used_++] = c;
    if (used_ == buffer_.size()) Drain();
  }
  // Plain ASCII units, narrowed as they are copied.
  template <typename Unit>
  void PutAscii(std::basic_string_view<Unit> units) {
    while (!units.empty()) {
      const std::size_t count = std::min(units.size(), buffer_.size() - used_);
      // Through a local pointer: a char store may alias the count, which would be read anew on
      // every unit.
      char* const out = buffer_.data() + used_;
      for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<char>(units[i]);
      used_ += count;
      units.remove_prefix(count);
      if (used_ == buffer_.size()) Drain();
    }
  }
  // Room for `count` bytes written straight into the buffer, then Commit of those written:
  // one test of the room for a whole number or short string. `count` is at most kRoom.
  char* Reserve(std::size_t count) {
    if (buffer_.size() - used_ < count) Drain();
    return buffer_.data() + used_;
  }
  void Commit(std::size_t count) {
    used_ += count;
    if (used_ == buffer_.size()) Drain();
  }
  static constexpr std::size_t kRoom = 4096;
  // RapidJSON flushes at the end of every root value; the bytes stay gathered until Drain.
  void Flush() {}
  void Drain() {
    if (used_ == 0) return;
    sink_.Write(std::string_view(buffer_.data(), used_));
    drained_ += used_;
    used_ = 0;
  }
  [[nodiscard]] std::uint64_t Written() const { return drained_ + used_; }

 private:
  JsonByteSink& sink_;
  std::array<char, 16384> buffer_;  // written before it is read
  std::size_t used_ = 0;
  std::uint64_t drained_ = 0;
};

// Passes the inside of a string on: the quotes RapidJSON writes around each piece are left
// out, so that one string can be written in several pieces.
class StringContentOutput {
 public:
  using Ch = char;
  explicit StringContentOutput(BufferedOutput& out) : out_(out) {}
  void Begin() {
    opened_ = false;
    held_ = false;
  }
  void Put(char c) {
    if (!opened_) {
      opened_ = true;  // the opening quote
      return;
    }
    // The last character is the closing quote: each one is held until the next arrives.
    if (held_) out_.Put(last_);
    last_ = c;
    held_ = true;
  }
  void Flush() {}

 private:
  BufferedOutput& out_;
  bool opened_ = false;
  bool held_ = false;
  char last_ = 0;
};

// RapidJSON's encoders call these unqualified; for streams outside its namespace they are found
// by argument-dependent lookup only.
void PutUnsafe(BufferedOutput& stream, char c) { stream.Put(c); }
void PutUnsafe(StringContentOutput& stream, char c) { stream.Put(c); }
void PutReserve(BufferedOutput& /*stream*/, std::size_t /*count*/) {}
void PutReserve(StringContentOutput& /*stream*/, std::size_t /*count*/) {}

using Utf16 = rapidjson::UTF16<char16_t>;
using Utf8 = rapidjson::UTF8<char>;

// RapidJSON's Writer with one more call: a string of printable ASCII that needs no escape (our
// keys, and most names) copied as it stands instead of unit by unit through the escaping and
// transcoding that other text needs.
class ObjectWriter final : public rapidjson::Writer<BufferedOutput, Utf16, Utf8> {
 public:
  explicit ObjectWriter(BufferedOutput& out) : Writer(out), out_(out) {}
  template <typename Unit>
  void PlainString(std::basic_string_view<Unit> text) {
    Prefix(rapidjson::kStringType);
    if (text.size() + 2 <= BufferedOutput::kRoom) {
      char* const out = out_.Reserve(text.size() + 2);
      out[0] = '"';
      for (std::size_t i = 0; i < text.size(); ++i) out[i + 1] = static_cast<char>(text[i]);
      out[text.size() + 1] = '"';
      out_.Commit(text.size() + 2);
    } else {
      out_.Put('"');
      out_.PutAscii(text);
      out_.Put('"');
    }
    (void)EndValue(true);
  }
  // Uint64 with its digits written straight into the buffer.
  void Number(std::uint64_t value) {
    Prefix(rapidjson::kNumberType);
    constexpr std::size_t kDigits = 20;
    char* const out = out_.Reserve(kDigits);
    out_.Commit(static_cast<std::size_t>(rapidjson::internal::u64toa(value, out) - out));
    (void)EndValue(true);
  }

 private:
  BufferedOutput& out_;
};

// Printable ASCII without the quote and the backslash: written as it stands.
template <typename Unit>
bool NeedsNoEscape(std::basic_string_view<Unit> text) {
  return std::all_of(text.begin(), text.end(), [](char16_t unit) {
    return unit >= 0x20 && unit < 0x7F && unit != u'"' && unit != u'\\';
  });
}

}  // namespace

class JsonWriter::Impl {
 public:
  explicit Impl(JsonByteSink& sink)
      : output_(sink), content_(output_), writer_(output_), content_writer_(content_) {}

  void StartObject() { writer_.StartObject(); }
  void EndObject() { writer_.EndObject(); }
  void StartArray() { writer_.StartArray(); }
  void EndArray() { writer_.EndArray(); }
  void Key(std::u16string_view key) { writer_.PlainString(key); }
  void PlainAscii(std::string_view text) { writer_.PlainString(text); }
  void Uint(std::uint64_t value) { writer_.Number(value); }
  void Int(std::int64_t value) { writer_.Int64(value); }
  void Bool(bool value) { writer_.Bool(value); }
  void Double(double value) { writer_.Double(value); }
  void Null() { writer_.Null(); }

  void Text(std::u16string_view text) {
    if (NeedsNoEscape(text)) {
      writer_.PlainString(text);
      return;
    }
    if (IsPlain(text)) {
      writer_.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
      return;
    }
    BeginText();
    TextPiece(text);
    EndText();
  }

  void BeginText() {
    // The writer places the comma or colon and counts the value; the quotes and the inside are
    // written here.
    writer_.RawValue(u"\"", 1, rapidjson::kStringType);
    pending_high_ = 0;
  }

  void TextPiece(std::u16string_view piece) {
    std::size_t run_start = 0;
    for (std::size_t at = 0; at < piece.size(); ++at) {
      const char16_t unit = piece[at];
      if (pending_high_ != 0) {
        // Only the first unit of a piece can follow a held high surrogate.
        const char16_t high = pending_high_;
        pending_high_ = 0;
        if (IsLowSurrogate(unit)) {
          const char16_t pair[2] = {high, unit};
          WriteContent(std::u16string_view(pair, 2));
          run_start = at + 1;
          continue;
        }
        WriteReplacement();
      }
      if (IsHighSurrogate(unit)) {
        if (at + 1 < piece.size() && IsLowSurrogate(piece[at + 1])) {
          ++at;  // a whole pair stays in the run
          continue;
        }
        WriteContent(piece.substr(run_start, at - run_start));
        run_start = at + 1;
        if (at + 1 == piece.size()) {
          pending_high_ = unit;  // its low surrogate may begin the next piece
        } else {
          WriteReplacement();
        }
        continue;
      }
      if (IsLowSurrogate(unit) || IsUnescapedControl(unit)) {
        WriteContent(piece.substr(run_start, at - run_start));
        run_start = at + 1;
        if (IsLowSurrogate(unit)) {
          WriteReplacement();
        } else {
          WriteControlEscape(unit);
        }
      }
    }
    WriteContent(piece.substr(run_start));
  }

  void EndText() {
    if (pending_high_ != 0) {
      pending_high_ = 0;
      WriteReplacement();
    }
    output_.Put('"');
  }

  [[nodiscard]] std::uint64_t Written() const { return output_.Written(); }
  void Restart() { writer_.Reset(output_); }
  void Flush() { output_.Drain(); }

 private:
  static bool IsPlain(std::u16string_view text) {
    for (const char16_t unit : text) {
      if (unit >= 0x7F && (unit <= 0x9F || (unit >= 0xD800 && unit <= 0xDFFF))) return false;
    }
    return true;
  }

  // Text without lone surrogates, DEL or C1 controls, escaped and encoded by RapidJSON.
  void WriteContent(std::u16string_view text) {
    if (text.empty()) return;
    content_.Begin();
    content_writer_.Reset(content_);
    content_writer_.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  }

  void WriteReplacement() {
    const char16_t replacement = kReplacementCharacter;
    WriteContent(std::u16string_view(&replacement, 1));
  }

  void WriteControlEscape(char16_t unit) {
    // Upper-case digits, as RapidJSON writes the escapes of the C0 controls.
    constexpr std::string_view kHexDigits = "0123456789ABCDEF";
    for (const char c : std::string_view("\\u00")) output_.Put(c);
    output_.Put(kHexDigits[(unit >> 4) & 0xF]);
    output_.Put(kHexDigits[unit & 0xF]);
  }

  BufferedOutput output_;
  StringContentOutput content_;
  ObjectWriter writer_;
  rapidjson::Writer<StringContentOutput, Utf16, Utf8> content_writer_;
  char16_t pending_high_ = 0;
};

JsonWriter::JsonWriter(JsonByteSink& sink) : impl_(std::make_unique<Impl>(sink)) {}
JsonWriter::~JsonWriter() = default;

void JsonWriter::StartObject() { impl_->StartObject(); }
void JsonWriter::EndObject() { impl_->EndObject(); }
void JsonWriter::StartArray() { impl_->StartArray(); }
void JsonWriter::EndArray() { impl_->EndArray(); }
void JsonWriter::Key(std::u16string_view key) { impl_->Key(key); }
void JsonWriter::Uint(std::uint64_t value) { impl_->Uint(value); }
void JsonWriter::Int(std::int64_t value) { impl_->Int(value); }
void JsonWriter::Bool(bool value) { impl_->Bool(value); }
void JsonWriter::Double(double value) { impl_->Double(value); }
void JsonWriter::Null() { impl_->Null(); }
void JsonWriter::Text(std::u16string_view text) { impl_->Text(text); }
void JsonWriter::Ascii(std::string_view text) {
  // Digests, times and hexadecimal digits go straight out; only an ASCII text with something to
  // escape takes the way of the program's other texts.
  if (NeedsNoEscape(text)) {
    impl_->PlainAscii(text);
    return;
  }
  std::u16string wide(text.begin(), text.end());
  impl_->Text(wide);
}
void JsonWriter::BeginText() { impl_->BeginText(); }
void JsonWriter::TextPiece(std::u16string_view piece) { impl_->TextPiece(piece); }
void JsonWriter::EndText() { impl_->EndText(); }
std::uint64_t JsonWriter::Written() const { return impl_->Written(); }
void JsonWriter::Restart() { impl_->Restart(); }
void JsonWriter::Flush() { impl_->Flush(); }

}  // namespace tarvil
