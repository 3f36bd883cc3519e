// ReplaceAll as one left-to-right pass with a token automaton over the growing result.
//
// Why it equals the restart algorithm: the result built so far never holds the token, so the
// first time the result ends with the token, that occurrence is the leftmost one of the whole
// text (all occurrences have the token's length, so the one that ends first starts first). The
// restart algorithm replaces that same occurrence and searches again from the beginning; since
// the text before it is unchanged and holds no occurrence, that search can only find one that
// ends in the replacement or after it. Feeding the replacement back in front of the rest of the
// input sees exactly those.
//
// What can be passed on: a unit foreign to the token can never be part of an occurrence, and
// no occurrence spans it, so everything up to it is final. Where each replacement begins and
// ends with such a unit, nothing before a replacement is ever touched again, and of the rest
// only the last automaton-state units can still join an occurrence.
#include "report/replace_all.h"

#include <algorithm>

namespace tarvil {
namespace {

constexpr std::size_t kOutBatch = 8192;
// A held-back run this long came from a hostile name; its buffer is given back afterwards.
constexpr std::size_t kTailKeptCapacity = std::size_t{1} << 20;

std::size_t BytesFor(std::size_t units, unsigned bits) { return (units * bits + 7) / 8; }

}  // namespace

TokenReplacer::TokenReplacer(std::u16string_view token, std::u16string_view replacement,
                             TextSink& next)
    : token_(token), replacement_(replacement), next_(next), fallback_(token.size() + 1) {
  // Horspool's shift by the low byte of the unit under the token's last position: units that
  // share a low byte share the smallest shift, which keeps every shift safe.
  shift_.fill(token_.size());
  for (std::size_t i = 0; i + 1 < token_.size(); ++i) {
    shift_[token_[i] & 0xFFu] = token_.size() - 1 - i;
  }
  for (const char16_t unit : token_) {
    maybe_in_token_[unit & 0xFFu] = true;
    if (alphabet_.find(unit) == std::u16string::npos) alphabet_.push_back(unit);
  }
  bits_per_unit_ = alphabet_.size() <= 16 ? 4 : alphabet_.size() <= 256 ? 8 : 16;
  std::size_t matched = 0;
  for (std::size_t i = 1; i < token_.size(); ++i) {
    while (matched > 0 && token_[i] != token_[matched]) matched = fallback_[matched];
    if (token_[i] == token_[matched]) ++matched;
    fallback_[i + 1] = matched;
  }
  cascading_ = replacement_.empty() || AlphabetIndex(replacement_.front()) >= 0 ||
               AlphabetIndex(replacement_.back()) >= 0;
  out_.reserve(kOutBatch);
}

std::size_t TokenReplacer::Next(std::size_t state, char16_t unit) const {
  if (state == token_.size()) state = fallback_[state];
  while (state > 0 && token_[state] != unit) state = fallback_[state];
  return token_[state] == unit ? state + 1 : 0;
}

// The position of the token's leftmost occurrence in `text`, or npos. Report texts hold the
// tokens sparsely, so skipping by the shift table reads a small part of the text.
std::size_t TokenReplacer::FindIn(std::u16string_view text) const {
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

int TokenReplacer::AlphabetIndex(char16_t unit) const {
  if (!maybe_in_token_[unit & 0xFFu]) return -1;
  const std::size_t index = alphabet_.find(unit);
  return index == std::u16string::npos ? -1 : static_cast<int>(index);
}

char16_t TokenReplacer::TailUnit(std::size_t index) const {
  std::size_t code = 0;
  if (bits_per_unit_ == 4) {
    code = (std::size_t{tail_[index / 2]} >> ((index % 2) * 4)) & 0xFu;
  } else if (bits_per_unit_ == 8) {
    code = tail_[index];
  } else {
    code = tail_[2 * index] | (std::size_t{tail_[2 * index + 1]} << 8);
  }
  return alphabet_[code];
}

void TokenReplacer::PushTail(int alphabet_index) {
  const auto code = static_cast<unsigned>(alphabet_index);
  tail_.resize(BytesFor(tail_size_ + 1, bits_per_unit_));
  if (bits_per_unit_ == 4) {
    const unsigned shift = (tail_size_ % 2) * 4;
    std::uint8_t& byte = tail_[tail_size_ / 2];
    byte = static_cast<std::uint8_t>((byte & ~(0xFu << shift)) | (code << shift));
  } else if (bits_per_unit_ == 8) {
    tail_[tail_size_] = static_cast<std::uint8_t>(code);
  } else {
    tail_[2 * tail_size_] = static_cast<std::uint8_t>(code);
    tail_[2 * tail_size_ + 1] = static_cast<std::uint8_t>(code >> 8);
  }
  ++tail_size_;
}

// Passes on the first `count` held-back units and keeps the rest.
void TokenReplacer::EmitTailPrefix(std::size_t count) {
  if (count == 0) return;
  for (std::size_t i = 0; i < count; ++i) {
    out_.push_back(TailUnit(i));
    if (out_.size() >= kOutBatch) FlushOut();
  }
  if (count == tail_size_) {
    tail_size_ = 0;
    tail_.clear();
    if (tail_.capacity() > kTailKeptCapacity) tail_.shrink_to_fit();
    return;
  }
  // Only a short remainder is ever kept behind emitted units (at most the token's length).
  std::u16string rest;
  for (std::size_t i = count; i < tail_size_; ++i) rest.push_back(TailUnit(i));
  tail_size_ = 0;
  tail_.clear();
  for (const char16_t unit : rest) PushTail(AlphabetIndex(unit));
}

std::size_t TokenReplacer::StateAfterTail() const {
  const std::size_t count = std::min(tail_size_, token_.size() - 1);
  std::size_t state = 0;
  for (std::size_t i = tail_size_ - count; i < tail_size_; ++i) state = Next(state, TailUnit(i));
  return state;
}

// Appends a block that holds no occurrence, with no token prefix pending before it.
void TokenReplacer::AppendPlain(std::u16string_view block) {
  if (block.empty()) return;
  if (AlphabetIndex(block.back()) < 0) {
    EmitTailPrefix(tail_size_);
    Emit(block);
    state_ = 0;
    return;
  }
  // The state after the block depends on its last token-length - 1 units, with held-back units
  // in front when the block is shorter.
  std::u16string last;
  const std::size_t wanted = token_.size() - 1;
  if (block.size() < wanted) {
    const std::size_t from_tail = std::min(tail_size_, wanted - block.size());
    for (std::size_t i = tail_size_ - from_tail; i < tail_size_; ++i) last.push_back(TailUnit(i));
    last.append(block);
  } else {
    last.append(block.substr(block.size() - wanted));
  }
  std::size_t state = 0;
  for (const char16_t unit : last) state = Next(state, unit);

  if (cascading_) {
    std::size_t letters = 0;
    while (letters < block.size() && AlphabetIndex(block[block.size() - 1 - letters]) >= 0) {
      ++letters;
    }
    if (letters < block.size()) {
      EmitTailPrefix(tail_size_);
      Emit(block.substr(0, block.size() - letters));
    }
    for (std::size_t i = block.size() - letters; i < block.size(); ++i) {
      PushTail(AlphabetIndex(block[i]));
    }
  } else if (state <= block.size()) {
    EmitTailPrefix(tail_size_);
    Emit(block.substr(0, block.size() - state));
    for (std::size_t i = block.size() - state; i < block.size(); ++i) {
      PushTail(AlphabetIndex(block[i]));
    }
  } else {
    EmitTailPrefix(tail_size_ + block.size() - state);
    for (const char16_t unit : block) PushTail(AlphabetIndex(unit));
  }
  state_ = state;
}

void TokenReplacer::AppendUnit(char16_t unit) {
  state_ = Next(state_, unit);
  const int index = AlphabetIndex(unit);
  if (index < 0) {
    EmitTailPrefix(tail_size_);
    Emit(std::u16string_view(&unit, 1));
    return;
  }
  PushTail(index);
  if (state_ == token_.size()) {
    tail_size_ -= token_.size();
    tail_.resize(BytesFor(tail_size_, bits_per_unit_));
    state_ = StateAfterTail();
    if (!replacement_.empty()) pending_.push_back(replacement_);
    return;
  }
  if (!cascading_ && tail_size_ > state_) EmitTailPrefix(tail_size_ - state_);
}

void TokenReplacer::Emit(std::u16string_view text) {
  if (text.size() >= kOutBatch) {
    FlushOut();
    next_.Write(text);
    return;
  }
  out_.append(text);
  if (out_.size() >= kOutBatch) FlushOut();
}

void TokenReplacer::FlushOut() {
  if (out_.empty()) return;
  next_.Write(out_);
  out_.clear();
}

void TokenReplacer::Write(std::u16string_view text) {
  // The input still to be read: the piece's rest, with replacements stacked in front of it.
  pending_.clear();
  pending_.push_back(text);
  while (!pending_.empty()) {
    std::u16string_view& source = pending_.back();
    if (source.empty()) {
      pending_.pop_back();
      continue;
    }
    if (state_ == 0) {
      // Nothing of the token is pending, so no occurrence begins before this piece: the
      // leftmost one inside it is the next one, and everything before it is appended at once.
      const std::size_t found = FindIn(source);
      const std::size_t plain = found == std::u16string_view::npos ? source.size() : found;
      const std::u16string_view block = source.substr(0, plain);
      source.remove_prefix(plain);
      if (found != std::u16string_view::npos) source.remove_prefix(token_.size());
      AppendPlain(block);
      if (found != std::u16string_view::npos && !replacement_.empty()) {
        pending_.push_back(replacement_);
      }
      continue;
    }
    const char16_t unit = source.front();
    source.remove_prefix(1);
    AppendUnit(unit);
  }
}

void TokenReplacer::Finish() {
  EmitTailPrefix(tail_size_);
  FlushOut();
  state_ = 0;
}

std::u16string ReplaceAll(std::u16string text, std::u16string_view token,
                          std::u16string_view replacement) {
  if (token.empty() || text.find(token) == std::u16string::npos) return text;
  std::u16string result;
  StringSink sink(result);
  TokenReplacer replacer(token, replacement, sink);
  replacer.Write(text);
  replacer.Finish();
  return result;
}

}  // namespace tarvil
