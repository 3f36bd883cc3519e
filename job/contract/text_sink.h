// TextSink and TextSource: how report text flows from the dumpers to the writers in pieces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvil {

// Receives text in pieces, in order; a piece is valid only during the call.
class TextSink {
 public:
  TextSink() = default;
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;
  virtual void Write(std::u16string_view text) = 0;
  // Passes on at once everything written so far that no later text can change, down to where
  // the text leaves the program, so that a message shown now follows the text it concerns.
  virtual void Flush() {}

 protected:
  ~TextSink() = default;
};

// Collects everything written into one string: for tests, messages and short lines.
class StringSink final : public TextSink {
 public:
  explicit StringSink(std::u16string& text) : text_(text) {}
  void Write(std::u16string_view text) override { text_.append(text); }

 private:
  std::u16string& text_;
};

// Gathers small pieces into larger ones before passing them on, so that the stages behind it
// see a few thousand units per call instead of one line. Flush passes on what is gathered.
class GatheringSink final : public TextSink {
 public:
  explicit GatheringSink(TextSink& next) : next_(next) { gathered_.reserve(kPiece); }
  void Write(std::u16string_view text) override {
    if (gathered_.size() + text.size() > kPiece) {
      Pass();
      if (text.size() >= kPiece) {
        next_.Write(text);
        return;
      }
    }
    gathered_.append(text);
  }
  void Flush() override {
    Pass();
    next_.Flush();
  }
  // Passes on what is gathered, without flushing what follows.
  void Pass() {
    if (gathered_.empty()) return;
    next_.Write(gathered_);
    gathered_.clear();
  }

 private:
  static constexpr std::size_t kPiece = 8192;
  TextSink& next_;
  std::u16string gathered_;
};

// Counts what is written and keeps nothing.
class CountingSink final : public TextSink {
 public:
  void Write(std::u16string_view text) override { units_ += text.size(); }
  [[nodiscard]] std::uint64_t Units() const { return units_; }

 private:
  std::uint64_t units_ = 0;
};

// A text that is produced in pieces instead of being held, such as a name read from the
// examined file that may run for megabytes. Writing it twice gives the same text.
class TextSource {
 public:
  TextSource() = default;
  TextSource(const TextSource&) = delete;
  TextSource& operator=(const TextSource&) = delete;
  virtual void WriteTo(TextSink& sink) const = 0;

 protected:
  ~TextSource() = default;
};

}  // namespace tarvil
