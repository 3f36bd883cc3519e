// ReplaceAll as one left-to-right pass with a token automaton over the growing result.
//
// Why it equals the restart algorithm: the result built so far never holds the token, so the
// first time the result ends with the token, that occurrence is the leftmost one of the whole
// text (all occurrences have the token's length, so the one that ends first starts first). The
// restart algorithm replaces that same occurrence and searches again from the beginning; since
// the text before it is unchanged and holds no occurrence, that search can only find one that
// ends in the replacement or after it. Feeding the replacement back in front of the rest of the
// input, after the last token-length - 1 characters of the result, sees exactly those.
#include "report/replace_all.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tarvil {
namespace {

// The Knuth-Morris-Pratt automaton of the token: state n means the result ends with the
// token's first n characters (and with no longer prefix of it).
class TokenAutomaton {
 public:
  explicit TokenAutomaton(std::u16string_view token) : token_(token), fallback_(token.size() + 1) {
    // Horspool's shift by the low byte of the unit under the token's last position: units that
    // share a low byte share the smallest shift, which keeps every shift safe.
    shift_.fill(token_.size());
    for (std::size_t i = 0; i + 1 < token_.size(); ++i) {
      shift_[token_[i] & 0xFFu] = token_.size() - 1 - i;
    }
    for (const char16_t unit : token_) in_token_[unit & 0xFFu] = true;
    std::size_t matched = 0;
    for (std::size_t i = 1; i < token_.size(); ++i) {
      while (matched > 0 && token_[i] != token_[matched]) matched = fallback_[matched];
      if (token_[i] == token_[matched]) ++matched;
      fallback_[i + 1] = matched;
    }
  }

  [[nodiscard]] std::size_t Next(std::size_t state, char16_t unit) const {
    if (state == token_.size()) state = fallback_[state];
    while (state > 0 && token_[state] != unit) state = fallback_[state];
    return token_[state] == unit ? state + 1 : 0;
  }

  // The state after `tail`, which holds no occurrence of the token.
  [[nodiscard]] std::size_t StateAfter(std::u16string_view tail) const {
    // A tail that ends in a unit foreign to the token ends in no prefix of it.
    if (tail.empty() || !in_token_[tail.back() & 0xFFu]) return 0;
    std::size_t state = 0;
    for (const char16_t unit : tail) state = Next(state, unit);
    return state;
  }

  [[nodiscard]] std::size_t Length() const { return token_.size(); }
  // The position of the token's leftmost occurrence in `text`, or npos. Report texts hold the
  // tokens sparsely, so skipping by the shift table reads a small part of the text.
  [[nodiscard]] std::size_t FindIn(std::u16string_view text) const {
    const std::size_t length = token_.size();
    const char16_t last = token_.back();
    for (std::size_t at = 0; length <= text.size() - at;) {
      const char16_t unit = text[at + length - 1];
      if (unit == last && text.compare(at, length - 1, token_.substr(0, length - 1)) == 0) {
        return at;
      }
      at += shift_[unit & 0xFFu];
    }
    return std::u16string_view::npos;
  }

 private:
  std::u16string_view token_;
  std::vector<std::size_t> fallback_;  // fallback_[n]: the longest proper border of prefix n
  std::array<std::size_t, 256> shift_{};
  std::array<bool, 256> in_token_{};  // by low byte, as the shifts
};

// The result built so far. When no replacement is longer than the token, the result never
// grows past the part of the text already read, so it is written over the front of the text's
// own buffer; otherwise it is a string of its own. Large reports then go through each pass
// without a second copy of their size.
class Result {
 public:
  Result(std::u16string& text, bool in_place) : in_place_(in_place), buffer_(text) {
    if (!in_place_) separate_.reserve(text.size());
  }

  void Append(std::u16string_view units) {
    if (in_place_) {
      // The units lie in the text at or after the write position, or in the replacement.
      std::char_traits<char16_t>::move(buffer_.data() + size_, units.data(), units.size());
      size_ += units.size();
    } else {
      separate_.append(units);
    }
  }
  void Push(char16_t unit) {
    if (in_place_) {
      buffer_[size_++] = unit;
    } else {
      separate_.push_back(unit);
    }
  }
  void Drop(std::size_t count) {
    if (in_place_) {
      size_ -= count;
    } else {
      separate_.resize(separate_.size() - count);
    }
  }
  // The last token-length - 1 units: all that a later occurrence can share with the result.
  [[nodiscard]] std::u16string_view Tail(std::size_t token_length) const {
    const std::u16string_view built =
        in_place_ ? std::u16string_view(buffer_).substr(0, size_) : std::u16string_view(separate_);
    const std::size_t tail = std::min(built.size(), token_length - 1);
    return built.substr(built.size() - tail);
  }
  [[nodiscard]] std::u16string Take() && {
    if (!in_place_) return std::move(separate_);
    buffer_.resize(size_);
    return std::move(buffer_);
  }

 private:
  bool in_place_;
  std::u16string& buffer_;
  std::u16string separate_;
  std::size_t size_ = 0;
};

}  // namespace

std::u16string ReplaceAll(std::u16string text, std::u16string_view token,
                          std::u16string_view replacement) {
  if (token.empty() || text.find(token) == std::u16string::npos) return text;
  const TokenAutomaton automaton(token);
  Result result(text, replacement.size() <= token.size());
  // The input still to be read: the text's rest, with replacements stacked in front of it.
  std::vector<std::u16string_view> pending{std::u16string_view(text)};
  std::size_t state = 0;
  while (!pending.empty()) {
    std::u16string_view& source = pending.back();
    if (source.empty()) {
      pending.pop_back();
      continue;
    }
    if (state == 0) {
      // Nothing of the token is pending, so no occurrence begins before this piece: the
      // leftmost one inside it is the next one, and everything before it is copied at once.
      const std::size_t found = automaton.FindIn(source);
      const std::size_t plain = found == std::u16string_view::npos ? source.size() : found;
      result.Append(source.substr(0, plain));
      source.remove_prefix(plain);
      // Without an occurrence, one may still begin in this piece's last units and end in the
      // next piece.
      state = automaton.StateAfter(result.Tail(automaton.Length()));
      if (found == std::u16string_view::npos) continue;
      source.remove_prefix(automaton.Length());
      if (!replacement.empty()) pending.push_back(replacement);
      continue;
    }
    state = automaton.Next(state, source.front());
    result.Push(source.front());
    source.remove_prefix(1);
    if (state == automaton.Length()) {
      result.Drop(automaton.Length());
      state = automaton.StateAfter(result.Tail(automaton.Length()));
      if (!replacement.empty()) pending.push_back(replacement);
    }
  }
  return std::move(result).Take();
}

}  // namespace tarvil
