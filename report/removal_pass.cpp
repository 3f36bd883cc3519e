// RemovalPass: the stack of the removing pass, with its end held back and searched in pieces.
#include "report/removal_pass.h"

#include <algorithm>

namespace tarvil {
namespace {

constexpr std::size_t kOutBatch = 8192;

}  // namespace

RemovalPass::RemovalPass(std::u16string_view token, TextSink& next) : token_(token), next_(next) {
  // Horspool's shift by the low byte of the unit under the token's last position: units that
  // share a low byte share the smallest shift, which keeps every shift safe.
  shift_.fill(token_.size());
  for (std::size_t i = 0; i + 1 < token_.size(); ++i) {
    shift_[token_[i] & 0xFFu] = token_.size() - 1 - i;
  }
  for (const char16_t unit : token_) {
    if (unit < 128) in_token_[unit] = true;
  }
  out_.reserve(kOutBatch);
}

std::size_t RemovalPass::FindIn(std::u16string_view text) const {
  const std::size_t length = token_.size();
  const char16_t last = token_.back();
  const std::u16string_view head = std::u16string_view(token_).substr(0, length - 1);
  for (std::size_t at = 0; length <= text.size() - at;) {
    const char16_t unit = text[at + length - 1];
    if (unit == last && text.compare(at, length - 1, head) == 0) return at;
    at += shift_[unit & 0xFFu];
  }
  return std::u16string_view::npos;
}

bool RemovalPass::FindAtJunction(std::u16string_view text, std::size_t& end_in_text,
                                 std::size_t& held_units) {
  const std::size_t from_held = std::min(held_.size(), token_.size() - 1);
  if (from_held == 0) return false;
  // Occurrences that take at least one held unit end in the first length - 1 units of `text`.
  const std::size_t from_text = std::min(text.size(), token_.size() - 1);
  junction_.assign(held_, held_.size() - from_held, from_held);
  junction_.append(text.substr(0, from_text));
  const std::size_t found = FindIn(junction_);
  if (found == std::u16string_view::npos || found >= from_held) return false;
  held_units = from_held - found;
  end_in_text = token_.size() - held_units;
  return true;
}

void RemovalPass::Write(std::u16string_view text) {
  while (!text.empty()) {
    std::size_t taken_from_text = 0;
    std::size_t held_units = 0;
    if (FindAtJunction(text, taken_from_text, held_units)) {
      // The occurrence ends the result: what it takes of the held end goes, and the stack's new
      // end may form the next one with the rest of the text.
      held_.resize(held_.size() - held_units);
      text.remove_prefix(taken_from_text);
      continue;
    }
    const std::size_t found = FindIn(text);
    if (found == std::u16string_view::npos) {
      Append(text);
      return;
    }
    Append(text.substr(0, found));
    text.remove_prefix(found + token_.size());
  }
}

void RemovalPass::Append(std::u16string_view text) {
  std::size_t last_foreign = text.size();
  while (last_foreign > 0 && InToken(text[last_foreign - 1])) --last_foreign;
  if (last_foreign > 0) {
    // No occurrence can reach past a unit foreign to the token: all up to it is final.
    Emit(held_);
    held_.clear();
    Emit(text.substr(0, last_foreign));
    text.remove_prefix(last_foreign);
  }
  held_.append(text);
  if (held_.size() > kLookBehind) {
    const std::size_t released = held_.size() - kLookBehind / 2;
    Emit(std::u16string_view(held_).substr(0, released));
    held_.erase(0, released);
  }
}

void RemovalPass::Emit(std::u16string_view text) {
  if (text.size() >= kOutBatch) {
    EmitOut();
    next_.Write(text);
    return;
  }
  out_.append(text);
  if (out_.size() >= kOutBatch) EmitOut();
}

void RemovalPass::EmitOut() {
  if (out_.empty()) return;
  next_.Write(out_);
  out_.clear();
}

void RemovalPass::Flush() {
  EmitOut();
  next_.Flush();
}

void RemovalPass::Finish() {
  Emit(held_);
  held_.clear();
  if (held_.capacity() > kLookBehind / 8) held_.shrink_to_fit();
  EmitOut();
}

}  // namespace tarvil
