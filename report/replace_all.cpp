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
#include <vector>

namespace tarvil {
namespace {

// The Knuth-Morris-Pratt automaton of the token: state n means the result ends with the
// token's first n characters (and with no longer prefix of it).
class TokenAutomaton {
 public:
  explicit TokenAutomaton(std::u16string_view token) : token_(token), fallback_(token.size() + 1) {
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
    std::size_t state = 0;
    for (const char16_t unit : tail) state = Next(state, unit);
    return state;
  }

  [[nodiscard]] std::size_t Length() const { return token_.size(); }
  [[nodiscard]] char16_t First() const { return token_.front(); }

 private:
  std::u16string_view token_;
  std::vector<std::size_t> fallback_;  // fallback_[n]: the longest proper border of prefix n
};

}  // namespace

std::u16string ReplaceAll(std::u16string text, std::u16string_view token,
                          std::u16string_view replacement) {
  if (token.empty() || text.find(token) == std::u16string::npos) return text;
  const TokenAutomaton automaton(token);
  std::u16string result;
  result.reserve(text.size());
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
      // Nothing of the token is pending, so everything up to its first character is copied.
      const std::size_t candidate = source.find(automaton.First());
      const std::size_t plain = candidate == std::u16string_view::npos ? source.size() : candidate;
      result.append(source.substr(0, plain));
      source.remove_prefix(plain);
      if (source.empty()) continue;
    }
    state = automaton.Next(state, source.front());
    result.push_back(source.front());
    source.remove_prefix(1);
    if (state == automaton.Length()) {
      result.resize(result.size() - automaton.Length());
      const std::size_t tail = std::min(result.size(), automaton.Length() - 1);
      state = automaton.StateAfter(std::u16string_view(result).substr(result.size() - tail));
      if (!replacement.empty()) pending.push_back(replacement);
    }
  }
  return result;
}

}  // namespace tarvil
