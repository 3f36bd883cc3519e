// RemovalPass: the stack of the removing pass, with its end held back and searched in pieces.
#include "report/removal_pass.h"

#include <algorithm>
#include <bit>

#include "report/unit_blocks.h"

namespace tarvil {
namespace {

constexpr std::size_t kOutBatch = 8192;

}  // namespace

RemovalPass::RemovalPass(std::u16string_view token, TextSink& next) : token_(token), next_(next) {
  std::u16string distinct;
  for (const char16_t unit : token_) {
    if (unit < 128) in_token_[unit] = true;
    if (distinct.find(unit) == std::u16string::npos) distinct.push_back(unit);
  }
  if (distinct.size() <= 12) {
    token_units_.emplace();
    token_units_->fill(distinct[0]);
    std::copy(distinct.begin(), distinct.end(), token_units_->begin());
  }
  out_.reserve(kOutBatch);
}

// Eight positions at a time, those where the token's first four units and its last one stand
// are picked out, and only those are compared in full: the cost per unit is the same whatever
// the text holds, token pieces included.
std::size_t RemovalPass::FindIn(std::u16string_view text) const {
  const std::size_t length = token_.size();
  if (text.size() < length) return std::u16string_view::npos;
  constexpr std::size_t kPicked = 4;
  const char16_t* const data = text.data();
  std::size_t at = 0;
  // A token shorter than five units picks its first units again, which changes nothing.
  UnitBlock first[kPicked], last, block, lanes, candidates;
  for (std::size_t i = 0; i < kPicked; ++i) Broadcast(first[i], token_[std::min(i, length - 1)]);
  Broadcast(last, token_.back());
  for (; at + kUnitBlockLanes + std::max(length, kPicked) - 1 <= text.size();
       at += kUnitBlockLanes) {
    LoadUnits(block, data + at + length - 1);
    Equal(candidates, block, last);
    for (std::size_t i = 0; i < kPicked; ++i) {
      LoadUnits(block, data + at + std::min(i, length - 1));
      Equal(lanes, block, first[i]);
      candidates &= lanes;
    }
    for (std::uint64_t found = LaneBytes(candidates); found != 0;) {
      const std::size_t lane = FirstLane(found);
      if (text.compare(at + lane, length, token_) == 0) return at + lane;
      found = WithoutLane(found, lane);
    }
  }
  for (; at + length <= text.size(); ++at) {
    if (text[at] == token_[0] && text.compare(at, length, token_) == 0) return at;
  }
  return std::u16string_view::npos;
}

std::size_t RemovalPass::EndOfLastForeign(std::u16string_view text) const {
  std::size_t end = text.size();
  const char16_t* const data = text.data();
  UnitBlock units[std::tuple_size_v<decltype(token_units_)::value_type>];
  UnitBlock block, lanes, in_token;
  if (token_units_) {
    for (std::size_t i = 0; i < std::size(units); ++i) Broadcast(units[i], (*token_units_)[i]);
  }
  for (; token_units_ && end >= kUnitBlockLanes; end -= kUnitBlockLanes) {
    LoadUnits(block, data + end - kUnitBlockLanes);
    Equal(in_token, block, units[0]);
    for (std::size_t i = 1; i < std::size(units); ++i) {
      Equal(lanes, block, units[i]);
      in_token |= lanes;
    }
    in_token = ~in_token;
    if (const std::uint64_t foreign = LaneBytes(in_token); foreign != 0) {
      return end - kUnitBlockLanes + LastLane(foreign) + 1;
    }
  }
  while (end > 0 && InToken(data[end - 1])) --end;
  return end;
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
  const std::size_t last_foreign = EndOfLastForeign(text);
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
  // A long stretch goes on where it lies instead of through the batch.
  if (text.size() >= kOutBatch / 4) {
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
