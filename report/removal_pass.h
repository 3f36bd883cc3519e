// RemovalPass: one rendering pass that removes a token, searching again from the start each time.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "job/contract/text_sink.h"

namespace tarvil {

// Removes every occurrence of `token` from text that arrives in pieces, with the result of
// removing the leftmost occurrence and searching again from the beginning until none is left:
// an occurrence that a removal forms from the text on both sides of it goes too.
//
// That result is the one a stack gives: push each unit, and drop the top whenever it is the
// token. Only the end of the result can still change, and only as far back as the last unit
// that does not occur in the token, so everything before that unit is passed on at once. What
// is held back is at most kLookBehind units: beyond that, the oldest half goes on as it stands,
// so an occurrence whose removal would only be completed by removals nested more than
// kLookBehind / 2 units deep stays in the text. No text a person or a program writes comes near
// that; it keeps memory bounded however a hostile name is built.
class RemovalPass final : public TextSink {
 public:
  static constexpr std::size_t kLookBehind = std::size_t{1} << 20;

  // `token` must not be empty.
  RemovalPass(std::u16string_view token, TextSink& next);

  void Write(std::u16string_view text) override;
  // Passes on everything that can no longer change, and flushes `next`.
  void Flush() override;
  // The end of the text: passes on everything.
  void Finish();

  // The units held back at the moment, for tests of the bound.
  [[nodiscard]] std::size_t HeldBack() const { return held_.size(); }

 private:
  // Appends `text` to the result: it forms no occurrence with what is held.
  void Append(std::u16string_view text);
  // The end in `text` of the first occurrence that `held_`'s end and `text` form together, and
  // how many held units it takes; none when there is none.
  [[nodiscard]] bool FindAtJunction(std::u16string_view text, std::size_t& end_in_text,
                                    std::size_t& held_units);
  // The first occurrence lying wholly in `text`, or npos.
  [[nodiscard]] std::size_t FindIn(std::u16string_view text) const;
  // The end of the last unit in `text` that does not occur in the token: 0 when there is none.
  [[nodiscard]] std::size_t EndOfLastForeign(std::u16string_view text) const;
  [[nodiscard]] bool InToken(char16_t unit) const { return unit < 128 && in_token_[unit]; }
  void Emit(std::u16string_view text);
  void EmitOut();

  std::u16string token_;
  TextSink& next_;
  std::array<bool, 128> in_token_{};
  // Each unit of the token once, the first repeated to fill the array, so that the test of a
  // block against all of them is a fixed sequence the compiler unrolls; none for a token of more
  // kinds of units, which is tested a unit at a time.
  std::optional<std::array<char16_t, 12>> token_units_;
  std::u16string held_;      // the end of the result that a later occurrence may still take
  std::u16string junction_;  // the held end and the start of a piece, searched together
  std::u16string out_;       // final units on their way to `next_`
};

}  // namespace tarvil
