// ReplaceAll: replaces a token until none is left, also where a replacement forms a new one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "job/contract/text_sink.h"

namespace tarvil {

// One rendering pass over text that arrives in pieces: the result is exactly that of replacing
// the leftmost occurrence of `token` and restarting the search at the beginning until none is
// left, also where an occurrence spans two pieces or is formed by a replacement together with
// the text before or after it. Time is linear in the text and the replacements made.
//
// It holds back only what a later occurrence could still take part in: the units after the last
// one that cannot belong to the token. Where replacements cannot join text around them (they
// begin and end with units foreign to the token), that is at most the token's length; where a
// removal can bring earlier text together (an empty replacement), it is the run of token units
// before the current end, packed at a few bits per unit.
class TokenReplacer final : public TextSink {
 public:
  // `token` must not be empty and `replacement` must not contain it.
  TokenReplacer(std::u16string_view token, std::u16string_view replacement, TextSink& next);

  void Write(std::u16string_view text) override;
  // The end of the text: what was held back goes on, and everything is passed to `next`.
  void Finish();

  // The units held back at the moment, for tests of the bound.
  [[nodiscard]] std::size_t HeldBack() const { return tail_size_; }

 private:
  [[nodiscard]] std::size_t Next(std::size_t state, char16_t unit) const;
  [[nodiscard]] std::size_t FindIn(std::u16string_view text) const;
  [[nodiscard]] int AlphabetIndex(char16_t unit) const;
  [[nodiscard]] char16_t TailUnit(std::size_t index) const;
  void PushTail(int alphabet_index);
  void EmitTailPrefix(std::size_t count);
  [[nodiscard]] std::size_t StateAfterTail() const;
  void AppendPlain(std::u16string_view block);
  void AppendUnit(char16_t unit);
  void Emit(std::u16string_view text);
  void FlushOut();

  std::u16string token_;
  std::u16string replacement_;
  TextSink& next_;
  bool cascading_ = true;
  std::vector<std::size_t> fallback_;  // fallback_[n]: the longest proper border of prefix n
  std::array<std::size_t, 256> shift_{};
  std::array<bool, 256> maybe_in_token_{};  // by low byte: a quick "not in the token"
  std::u16string alphabet_;                 // the token's distinct units
  unsigned bits_per_unit_ = 4;

  std::size_t state_ = 0;  // the automaton state after all text so far
  std::vector<std::uint8_t> tail_;
  std::size_t tail_size_ = 0;  // units held back, as alphabet indexes in `tail_`
  std::u16string out_;         // units on their way to `next_`
  std::vector<std::u16string_view> pending_;
};

// The whole `text` through one TokenReplacer.
[[nodiscard]] std::u16string ReplaceAll(std::u16string text, std::u16string_view token,
                                        std::u16string_view replacement);

}  // namespace tarvil
