// JsonWriter: the scan's JSON, written as it is produced into a JsonByteSink.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "scan/file_object.h"

namespace tarvil {

// Keeps nothing of what is written, only its length: a writer that measures, a benchmark.
class DiscardingByteSink final : public JsonByteSink {
 public:
  void Write(std::string_view bytes) override { bytes_ += bytes.size(); }
  [[nodiscard]] std::uint64_t Bytes() const { return bytes_; }

 private:
  std::uint64_t bytes_ = 0;
};

// RapidJSON's Writer over a small buffer that drains into the sink: program text (UTF-16) in,
// RFC 8259 UTF-8 out, no document held. Texts are written so that every line stays valid UTF-8
// and no control character reaches a terminal: a lone surrogate becomes U+FFFD, and DEL and the
// C1 controls (U+0080 to U+009F) are escaped like the C0 ones, which JSON escapes itself.
class JsonWriter {
 public:
  explicit JsonWriter(JsonByteSink& sink);
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;
  ~JsonWriter();

  void StartObject();
  void EndObject();
  void StartArray();
  void EndArray();
  // A key of our own (plain ASCII).
  void Key(std::u16string_view key);
  void Uint(std::uint64_t value);
  void Int(std::int64_t value);
  void Bool(bool value);
  // The shortest decimal that reads back as `value`, which must be finite.
  void Double(double value);
  void Null();
  // A text of the program: names, messages, paths.
  void Text(std::u16string_view text);
  // A text of the program made of ASCII bytes (a digest, a time, hexadecimal digits).
  void Ascii(std::string_view text);
  // A text given in pieces, for names too long to hold: BeginText, any number of TextPiece, then
  // EndText. A surrogate pair split between two pieces is still one character.
  void BeginText();
  void TextPiece(std::u16string_view piece);
  void EndText();

  // The bytes written so far, the buffered ones included.
  [[nodiscard]] std::uint64_t Written() const;
  // Starts a new root value, for a writer that measures one value after another.
  void Restart();
  // Passes the buffered bytes on to the sink.
  void Flush();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarvil
