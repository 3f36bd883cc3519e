// ReplacementPasses: finding the occurrences, deciding their chains and passing the text on.
#include "report/replacement_passes.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "report/unit_blocks.h"

namespace tarvil {
namespace {

constexpr std::u16string_view kTagStart = u"TAG_";

}  // namespace

ReplacementPasses::ReplacementPasses(std::span<const RenderingPass> passes, TextSink& next)
    : passes_(passes.begin(), passes.end()), next_(next) {
  for (const RenderingPass& pass : passes_) {
    longest_token_ = std::max(longest_token_, pass.token.size());
    const std::u16string_view start = pass.token.substr(0, kTokenStart);
    if (std::find(starts_.begin(), starts_.end(), start) == starts_.end()) starts_.push_back(start);
    // The token's units in two blocks, and the lanes past its end, which every text matches.
    std::array<std::uint16_t, 2 * kUnitBlockLanes> units{};
    std::array<std::uint16_t, kUnitBlockLanes> past_end{};
    for (std::size_t i = 0; i < units.size(); ++i) {
      if (i < pass.token.size()) units[i] = pass.token[i];
      if (i >= kUnitBlockLanes && i >= pass.token.size()) past_end[i - kUnitBlockLanes] = 0xFFFF;
    }
    TokenBlocks& blocks = token_blocks_.emplace_back();
    std::memcpy(&blocks.front, units.data(), sizeof blocks.front);
    std::memcpy(&blocks.back, units.data() + kUnitBlockLanes, sizeof blocks.back);
    std::memcpy(&blocks.past_end, past_end.data(), sizeof blocks.past_end);
  }
}

// Eight positions at a time, those where "TAG_" stands are picked out, and of those the ones
// where a token's first kTokenStart units stand ("TAG_STAR" or "TAG_END_"): the cost per unit is
// the same whatever the text holds, and what MatchAt is asked about lies at least that many
// units apart.
std::size_t ReplacementPasses::FindTokenStart(std::size_t from) const {
  const std::size_t size = work_.size();
  const char16_t* const data = work_.data();
  std::size_t at = from;
  constexpr std::size_t kTag = kTagStart.size();
  UnitBlock tag_units[kTag], block, lanes, tag, one_start, candidates;
  for (std::size_t i = 0; i < kTag; ++i) Broadcast(tag_units[i], kTagStart[i]);
  for (; at + kUnitBlockLanes + kTokenStart - 1 <= size; at += kUnitBlockLanes) {
    LoadUnits(block, data + at);
    Equal(tag, block, tag_units[0]);
    for (std::size_t i = 1; i < kTag; ++i) {
      LoadUnits(block, data + at + i);
      Equal(lanes, block, tag_units[i]);
      tag &= lanes;
    }
    if (LaneBytes(tag) == 0) continue;
    candidates = UnitBlock{};
    for (const std::u16string_view start : starts_) {
      one_start = tag;
      for (std::size_t i = kTag; i < kTokenStart; ++i) {
        LoadUnits(block, data + at + i);
        Broadcast(lanes, start[i]);
        Equal(lanes, block, lanes);
        one_start &= lanes;
      }
      candidates |= one_start;
    }
    if (const std::uint64_t found = LaneBytes(candidates); found != 0) return at + FirstLane(found);
  }
  for (; at + kTokenStart <= size; ++at) {
    for (const std::u16string_view start : starts_) {
      if (work_.compare(at, kTokenStart, start) == 0) return at;
    }
  }
  return std::u16string_view::npos;
}

void ReplacementPasses::Write(std::u16string_view text) {
  if (text.empty()) return;
  work_.append(text);
  Process(false);
}

void ReplacementPasses::Flush() {
  EmitOut();
  next_.Flush();
}

void ReplacementPasses::Finish() {
  Process(true);
  EmitOut();
}

ReplacementPasses::Match ReplacementPasses::MatchAt(std::size_t at, bool final) const {
  const std::u16string_view rest = std::u16string_view(work_).substr(at);
  Match match;
  if (rest.size() >= 2 * kUnitBlockLanes) {
    // The common case, away from the end of the text: sixteen units against each token at once,
    // the lanes past its end left out.
    UnitBlock front, back, lanes, held;
    LoadUnits(front, rest.data());
    LoadUnits(back, rest.data() + kUnitBlockLanes);
    for (std::size_t pass = 0; pass < passes_.size(); ++pass) {
      const TokenBlocks& token = token_blocks_[pass];
      Equal(held, front, token.front);
      Equal(lanes, back, token.back);
      held &= lanes | token.past_end;
      if (LaneBytes(held) == ~std::uint64_t{0}) {
        match.pass = static_cast<std::uint8_t>(pass);
        return match;
      }
    }
    return match;
  }
  for (std::size_t pass = 0; pass < passes_.size(); ++pass) {
    const std::u16string_view token = passes_[pass].token;
    // The unit after "TAG_" and the last one tell the tokens apart, so a full compare is made
    // for one token at most.
    if (rest.size() >= token.size()) {
      if (rest[kTagStart.size()] != token[kTagStart.size()] ||
          rest[token.size() - 1] != token.back() || rest.compare(0, token.size(), token) != 0) {
        continue;
      }
      match.pass = static_cast<std::uint8_t>(pass);
      match.wait = false;
      return match;
    }
    if (!final && token.compare(0, rest.size(), rest) == 0) match.wait = true;
  }
  return match;
}

std::optional<bool> ReplacementPasses::TakenEarlierAt(std::size_t at, std::uint8_t pass,
                                                      bool final) const {
  if (pass == 0) return false;
  const Match match = MatchAt(at, final);
  if (match.wait) return std::nullopt;
  if (!match.pass || *match.pass >= pass) return false;
  const std::optional<bool> next_earlier =
      TakenEarlierAt(LastUnitAt(at, *match.pass), *match.pass, final);
  if (!next_earlier) return std::nullopt;
  return !*next_earlier;
}

void ReplacementPasses::Process(bool final) {
  // Where the text ends too soon to tell what stands there: it waits for the next piece.
  std::size_t keep = work_.size();
  for (;;) {
    const std::size_t found = FindTokenStart(scan_);
    if (found == std::u16string_view::npos) break;
    const Match match = MatchAt(found, final);
    if (match.wait) {
      keep = found;
      break;
    }
    if (!match.pass) {
      scan_ = found + 1;
      continue;
    }
    const std::uint8_t pass = *match.pass;
    const std::size_t last_unit = LastUnitAt(found, pass);
    // The occurrence after this one in its chain can begin only on its last unit.
    const std::optional<bool> next_earlier = TakenEarlierAt(last_unit, pass, final);
    if (!next_earlier) {
      keep = found;
      break;
    }
    const bool before_taken_first = last_ && found == last_->last_unit &&
                                    last_->taken_by != kNotTaken && last_->taken_by <= pass;
    const bool taken = !before_taken_first && !*next_earlier;
    if (taken) {
      EmitUpTo(found);
      Emit(passes_[pass].replacement);
      emitted_ = found + passes_[pass].token.size();
    }
    last_ = Decided{last_unit, taken ? pass : kNotTaken};
    scan_ = last_unit;
  }
  if (final) {
    EmitUpTo(work_.size());
    work_.clear();
    emitted_ = 0;
    scan_ = 0;
    last_.reset();
    return;
  }

  // The search sees a start only where its first kTokenStart units stand whole; one may also
  // begin in the units after the last place it looked, the last unit of the last occurrence
  // among them when its chain may still go on there.
  const std::size_t tail_from = work_.size() > kTokenStart ? work_.size() - kTokenStart : 0;
  for (std::size_t at = std::max(tail_from, std::min(scan_, keep)); at < keep; ++at) {
    if (work_[at] == u'T' && MatchAt(at, false).wait) {
      keep = at;
      break;
    }
  }
  EmitUpTo(keep);
  // Drop what is neither needed nor unsent, and move every position along.
  const std::size_t drop = std::min(keep, emitted_);
  if (drop > 0) {
    work_.erase(0, drop);
    emitted_ -= drop;
    scan_ = scan_ > drop ? scan_ - drop : 0;
    if (last_) {
      if (last_->last_unit >= drop) {
        last_->last_unit -= drop;
      } else {
        last_.reset();
      }
    }
  }
}

void ReplacementPasses::EmitUpTo(std::size_t end) {
  if (end <= emitted_) return;
  Emit(std::u16string_view(work_).substr(emitted_, end - emitted_));
  emitted_ = end;
}

void ReplacementPasses::Emit(std::u16string_view text) {
  // A long stretch goes on where it lies instead of through the batch.
  if (text.size() >= kOutBatch / 4) {
    EmitOut();
    next_.Write(text);
    return;
  }
  if (out_size_ + text.size() > kOutBatch) EmitOut();
  std::memcpy(out_.get() + out_size_, text.data(), text.size() * sizeof(char16_t));
  out_size_ += text.size();
}

void ReplacementPasses::EmitOut() {
  if (out_size_ == 0) return;
  next_.Write(std::u16string_view(out_.get(), out_size_));
  out_size_ = 0;
}

}  // namespace tarvil
