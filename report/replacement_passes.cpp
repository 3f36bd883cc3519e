// ReplacementPasses: finding the occurrences, deciding their chains and passing the text on.
#include "report/replacement_passes.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tarvil {
namespace {

constexpr std::u16string_view kTagStart = u"TAG_";
constexpr std::size_t kOutBatch = 8192;

// The first "TAG_" that lies wholly in `text` at or after `from`, or npos. Eight positions are
// tested at once in vector registers (GCC and Clang vector types, SSE2 or NEON code), so the
// cost per unit is the same whatever the text holds.
std::size_t FindTagStart(std::u16string_view text, std::size_t from) {
  using Units = std::uint16_t __attribute__((vector_size(16)));
  using Words = std::uint64_t __attribute__((vector_size(16)));
  constexpr std::size_t kLanes = sizeof(Units) / sizeof(std::uint16_t);
  const char16_t* const data = text.data();
  const std::size_t size = text.size();
  std::size_t at = from;
  Units t, a, g, underscore;
  for (; size >= kLanes + 3 && at <= size - kLanes - 3; at += kLanes) {
    std::memcpy(&t, data + at, sizeof t);
    std::memcpy(&a, data + at + 1, sizeof a);
    std::memcpy(&g, data + at + 2, sizeof g);
    std::memcpy(&underscore, data + at + 3, sizeof underscore);
    const auto found = reinterpret_cast<Words>(
        (t == static_cast<std::uint16_t>(u'T')) & (a == static_cast<std::uint16_t>(u'A')) &
        (g == static_cast<std::uint16_t>(u'G')) & (underscore == static_cast<std::uint16_t>(u'_')));
    for (std::size_t word = 0; word < 2; ++word) {
      if (found[word] == 0) continue;
      const int lane = std::endian::native == std::endian::little
                           ? std::countr_zero(found[word]) / 16
                           : std::countl_zero(found[word]) / 16;
      return at + word * 4 + static_cast<std::size_t>(lane);
    }
  }
  for (; size >= kTagStart.size() && at <= size - kTagStart.size(); ++at) {
    if (data[at] == u'T' && text.compare(at, kTagStart.size(), kTagStart) == 0) return at;
  }
  return std::u16string_view::npos;
}

}  // namespace

ReplacementPasses::ReplacementPasses(std::span<const RenderingPass> passes, TextSink& next)
    : passes_(passes.begin(), passes.end()), next_(next) {
  for (const RenderingPass& pass : passes_) {
    longest_token_ = std::max(longest_token_, pass.token.size());
  }
  out_.reserve(kOutBatch);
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

bool ReplacementPasses::MayBeginTagAt(std::size_t at) const {
  const std::size_t available = std::min(work_.size() - at, kTagStart.size());
  return available < kTagStart.size() && work_.compare(at, available, kTagStart, 0, available) == 0;
}

std::optional<bool> ReplacementPasses::TakenEarlier(std::size_t index, std::uint8_t pass,
                                                    bool ended) const {
  if (pass == 0) return false;
  if (index == chain_.size()) {
    if (ended) return false;
    return std::nullopt;
  }
  const std::uint8_t own = chain_[index].pass;
  if (own >= pass) return false;
  const std::optional<bool> next_earlier = TakenEarlier(index + 1, own, ended);
  if (!next_earlier) return std::nullopt;
  return !*next_earlier;
}

void ReplacementPasses::DecideChain(bool ended) {
  std::size_t decided = 0;
  for (; decided < chain_.size(); ++decided) {
    const Occurrence& occurrence = chain_[decided];
    const std::optional<bool> next_earlier = TakenEarlier(decided + 1, occurrence.pass, ended);
    if (!next_earlier) break;
    const bool follows_last = last_ && occurrence.start == last_->last_unit;
    const bool before_taken_first =
        follows_last && last_->taken_by != kNotTaken && last_->taken_by <= occurrence.pass;
    const bool taken = !before_taken_first && !*next_earlier;
    if (taken) {
      EmitUpTo(occurrence.start);
      Emit(passes_[occurrence.pass].replacement);
      emitted_ = occurrence.start + passes_[occurrence.pass].token.size();
    }
    last_ = Decided{LastUnit(occurrence), taken ? occurrence.pass : kNotTaken};
  }
  chain_.erase(chain_.begin(), chain_.begin() + static_cast<std::ptrdiff_t>(decided));
}

void ReplacementPasses::Process(bool final) {
  for (;;) {
    const std::size_t found = FindTagStart(work_, scan_);
    // The chain goes on only from the last unit of its last occurrence.
    if (!chain_.empty()) {
      const std::size_t next_start = LastUnit(chain_.back());
      if (found != next_start && (final || !MayBeginTagAt(next_start))) DecideChain(true);
    }
    if (found == std::u16string_view::npos) break;
    const Match match = MatchAt(found, final);
    if (match.wait) break;
    if (!match.pass) {
      scan_ = found + 1;
      continue;
    }
    const Occurrence occurrence{found, *match.pass};
    if (chain_.empty() && !(last_ && found == last_->last_unit)) last_.reset();
    chain_.push_back(occurrence);
    DecideChain(false);
    scan_ = LastUnit(occurrence);
  }
  if (final) {
    DecideChain(true);
    EmitUpTo(work_.size());
    work_.clear();
    emitted_ = 0;
    scan_ = 0;
    last_.reset();
    return;
  }

  // What must stay: the undecided chain, and the end of the text where a token may begin (the
  // last unit of the last decided occurrence among them, when its chain may still go on).
  std::size_t keep = chain_.empty() ? work_.size() : chain_.front().start;
  const std::size_t tail_from =
      work_.size() > longest_token_ - 1 ? work_.size() - (longest_token_ - 1) : 0;
  for (std::size_t at = std::max(tail_from, std::min(scan_, work_.size())); at < keep; ++at) {
    if (work_[at] != u'T') continue;
    const Match match = MatchAt(at, false);
    if (match.wait || MayBeginTagAt(at)) {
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
    for (Occurrence& occurrence : chain_) occurrence.start -= drop;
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
  if (text.size() >= kOutBatch) {
    EmitOut();
    next_.Write(text);
    return;
  }
  out_.append(text);
  if (out_.size() >= kOutBatch) EmitOut();
}

void ReplacementPasses::EmitOut() {
  if (out_.empty()) return;
  next_.Write(out_);
  out_.clear();
}

}  // namespace tarvil
