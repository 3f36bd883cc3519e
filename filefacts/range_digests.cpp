// RangeDigests: the distinct ranges found once, then swept by their starts on two lanes.
#include "filefacts/range_digests.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <queue>

#include "filefacts/byte_counts.h"
#include "filefacts/md5_digest.h"
#include "platform/sha_digests.h"

namespace tarvil {
namespace {

// The ranges one lane feeds, sorted by their starts, and those it is feeding now. Each piece
// goes to the ranges it meets: a range is started when the pieces reach its start and done
// when they pass its end, so a piece costs its bytes fed plus the ranges it starts, meets and
// ends. A range that starts and ends within one piece is done before the next starts, so the
// states held at once are those of the ranges that cross a piece's end, and one more.
class RangeSweep {
 public:
  struct Entry {
    std::uint64_t begin;
    std::uint64_t end;
    std::uint32_t index;  // of the distinct range
  };

  explicit RangeSweep(std::vector<Entry> entries) : entries_(std::move(entries)) {
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry& a, const Entry& b) { return a.begin < b.begin; });
  }

  [[nodiscard]] bool Empty() const { return entries_.empty(); }
  [[nodiscard]] std::uint64_t Position() const { return position_; }

  // Calls the lane's Start(index), Feed(index, bytes) and Done(index) for the ranges it meets.
  template <typename Lane>
  void Consume(std::span<const std::uint8_t> piece, Lane& lane) {
    const std::uint64_t piece_begin = position_;
    const std::uint64_t piece_end = position_ + piece.size();
    // Feeds `entry` its bytes of the piece; true when it ends there and is done.
    const auto feed = [&](const Entry& entry) {
      const std::uint64_t from = std::max(entry.begin, piece_begin);
      const std::uint64_t to = std::min(entry.end, piece_end);
      if (from < to) {
        lane.Feed(entry.index, piece.subspan(static_cast<std::size_t>(from - piece_begin),
                                             static_cast<std::size_t>(to - from)));
      }
      if (entry.end > piece_end) return false;
      lane.Done(entry.index);
      return true;
    };
    for (std::size_t at = 0; at < active_.size();) {
      if (feed(active_[at])) {
        active_[at] = active_.back();
        active_.pop_back();
      } else {
        ++at;
      }
    }
    for (; next_ < entries_.size() && entries_[next_].begin < piece_end; ++next_) {
      lane.Start(entries_[next_].index);
      if (!feed(entries_[next_])) active_.push_back(entries_[next_]);
    }
    position_ = piece_end;
  }

  // Ends the stream: the ranges not yet done end where it ended.
  template <typename Lane>
  void Finish(Lane& lane) {
    for (; next_ < entries_.size(); ++next_) {
      lane.Start(entries_[next_].index);
      lane.Done(entries_[next_].index);
    }
    for (const Entry& entry : active_) lane.Done(entry.index);
    active_.clear();
  }

 private:
  std::vector<Entry> entries_;
  std::size_t next_ = 0;
  std::vector<Entry> active_;
  std::uint64_t position_ = 0;
};

}  // namespace

class RangeDigests::Md5Lane final : public PieceConsumer {
 public:
  Md5Lane(std::vector<RangeSweep::Entry> entries, std::size_t distinct_count)
      : digests(distinct_count), sweep_(std::move(entries)), states_(distinct_count) {}

  [[nodiscard]] bool Empty() const { return sweep_.Empty(); }

  void Consume(std::span<const std::uint8_t> piece) override { sweep_.Consume(piece, *this); }
  void Finish() { sweep_.Finish(*this); }

  std::vector<std::optional<std::array<std::uint8_t, 16>>> digests;

  // What the sweep calls.
  void Start(std::uint32_t index) { states_[index] = std::make_unique<Md5Digest>(); }
  void Feed(std::uint32_t index, std::span<const std::uint8_t> bytes) {
    states_[index]->Update(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }
  void Done(std::uint32_t index) {
    std::array<std::uint8_t, 16> digest{};
    states_[index]->Final(digest);
    digests[index] = digest;
    states_[index].reset();
  }

 private:
  RangeSweep sweep_;
  std::vector<std::unique_ptr<Md5Digest>> states_;  // of the ranges being fed
};

class RangeDigests::ShaLane final : public PieceConsumer {
 public:
  struct Result {
    std::optional<std::array<std::uint8_t, 32>> sha256;
    std::optional<double> entropy;
    ContentMagic magic = ContentMagic::kOther;
  };

  ShaLane(std::vector<RangeSweep::Entry> entries, std::span<const Distinct> distinct)
      : results(distinct.size()),
        sweep_(std::move(entries)),
        distinct_(distinct),
        states_(distinct.size()) {}

  void Consume(std::span<const std::uint8_t> piece) override { sweep_.Consume(piece, *this); }
  void Finish() { sweep_.Finish(*this); }
  [[nodiscard]] std::uint64_t Position() const { return sweep_.Position(); }

  std::vector<Result> results;

 private:
  struct State {
    std::optional<platform::ShaDigest> sha;
    platform::DWORD sha_error = platform::ERROR_SUCCESS;
    std::unique_ptr<ByteHistogram> counts;  // only for a range whose entropy is asked
    std::array<std::uint8_t, kContentMagicBytes> first{};
    std::size_t first_size = 0;
  };

 public:
  // What the sweep calls.
  void Start(std::uint32_t index) {
    auto state = std::make_unique<State>();
    if (distinct_[index].digested) {
      state->sha.emplace(platform::ShaAlgorithm::kSha256);
      state->sha_error = state->sha->Start();
      if (distinct_[index].entropy) state->counts = std::make_unique<ByteHistogram>();
    }
    states_[index] = std::move(state);
  }
  void Feed(std::uint32_t index, std::span<const std::uint8_t> bytes) {
    State& state = *states_[index];
    const std::size_t taken = std::min(bytes.size(), state.first.size() - state.first_size);
    std::copy_n(bytes.begin(), taken,
                state.first.begin() + static_cast<std::ptrdiff_t>(state.first_size));
    state.first_size += taken;
    if (state.sha && state.sha_error == platform::ERROR_SUCCESS) state.sha->Update(bytes);
    if (state.counts) {
      for (const std::uint8_t byte : bytes) ++(*state.counts)[byte];
    }
  }
  void Done(std::uint32_t index) {
    State& state = *states_[index];
    Result& result = results[index];
    result.magic = FindContentMagic(std::span(state.first).first(state.first_size));
    if (state.sha && state.sha_error == platform::ERROR_SUCCESS) {
      std::array<std::uint8_t, 32> digest{};
      if (state.sha->Finish(digest) == platform::ERROR_SUCCESS) result.sha256 = digest;
    }
    if (state.counts) result.entropy = ShannonEntropy(*state.counts);
    states_[index].reset();
  }

 private:
  RangeSweep sweep_;
  std::span<const Distinct> distinct_;
  std::vector<std::unique_ptr<State>> states_;  // of the ranges being fed
};

std::uint64_t RangeDigests::DigestedCap(std::uint64_t stream_length) {
  return stream_length <= (UINT64_MAX - kDigestedBeside) / kDigestedPerByte
             ? kDigestedPerByte * stream_length + kDigestedBeside
             : UINT64_MAX;
}

RangeDigests::RangeDigests(std::span<const DigestRange> ranges, std::uint64_t stream_length)
    : RangeDigests(ranges, stream_length, DigestedCap(stream_length)) {}

RangeDigests::RangeDigests(std::span<const DigestRange> ranges, std::uint64_t stream_length,
                           std::uint64_t digested_cap, std::size_t most_at_once) {
  truncated_ = ranges.size() > kMaxRanges;
  ranges = ranges.first(std::min(ranges.size(), kMaxRanges));
  if (ranges.empty()) return;
  asked_.assign(ranges.begin(), ranges.end());

  // Cut at the stream's length, so that ranges that differ only past its end are one.
  std::vector<Distinct> cut(ranges.size());
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const std::uint64_t begin = std::min(ranges[i].offset, stream_length);
    const std::uint64_t end =
        ranges[i].length <= stream_length - begin ? begin + ranges[i].length : stream_length;
    cut[i] = {begin, end, ranges[i].md5, ranges[i].entropy, false};
  }
  std::vector<std::uint32_t> order(ranges.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return cut[a].begin != cut[b].begin ? cut[a].begin < cut[b].begin : cut[a].end < cut[b].end;
  });
  distinct_of_.resize(ranges.size());
  for (const std::uint32_t i : order) {
    if (distinct_.empty() || distinct_.back().begin != cut[i].begin ||
        distinct_.back().end != cut[i].end) {
      distinct_.push_back({cut[i].begin, cut[i].end, false, false, false});
    }
    distinct_.back().md5 = distinct_.back().md5 || cut[i].md5;
    distinct_.back().entropy = distinct_.back().entropy || cut[i].entropy;
    distinct_of_[i] = static_cast<std::uint32_t>(distinct_.size() - 1);
  }

  // The cap, taken in the order given; a range the stream holds none of costs nothing.
  std::vector<bool> decided(distinct_.size());
  std::uint64_t spent = 0;
  for (const std::uint32_t index : distinct_of_) {
    if (decided[index]) continue;
    decided[index] = true;
    Distinct& range = distinct_[index];
    const std::uint64_t cost = range.end - range.begin;
    if (!digests_truncated_ && cost <= digested_cap - spent) {
      range.digested = true;
      spent += cost;
    } else {
      digests_truncated_ = true;
    }
  }

  // At most `most_at_once` ranges are digested at any one offset, each holding a digest's
  // state: one that starts where that many are being digested is left undigested.
  std::vector<std::uint32_t> by_start;
  for (std::uint32_t index = 0; index < distinct_.size(); ++index) {
    if (distinct_[index].digested) by_start.push_back(index);
  }
  // distinct_ is sorted by start already.
  std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<>> ends;
  for (const std::uint32_t index : by_start) {
    Distinct& range = distinct_[index];
    while (!ends.empty() && ends.top() <= range.begin) ends.pop();
    if (ends.size() >= most_at_once) {
      range.digested = false;
      digests_truncated_ = true;
      continue;
    }
    ends.push(range.end);
  }

  std::vector<RangeSweep::Entry> md5_entries;
  std::vector<RangeSweep::Entry> sha_entries;
  for (std::size_t index = 0; index < distinct_.size(); ++index) {
    const Distinct& range = distinct_[index];
    const auto at = static_cast<std::uint32_t>(index);
    if (range.digested && range.md5) md5_entries.push_back({range.begin, range.end, at});
    // A range past the cap is read only for its kind.
    const std::uint64_t sha_end =
        range.digested
            ? range.end
            : range.begin + std::min<std::uint64_t>(range.end - range.begin, kContentMagicBytes);
    sha_entries.push_back({range.begin, sha_end, at});
  }
  md5_lane_ = std::make_unique<Md5Lane>(std::move(md5_entries), distinct_.size());
  sha_lane_ = std::make_unique<ShaLane>(std::move(sha_entries), distinct_);
  consumers_[consumer_count_++] = sha_lane_.get();
  if (!md5_lane_->Empty()) consumers_[consumer_count_++] = md5_lane_.get();
}

RangeDigests::~RangeDigests() = default;

PieceConsumer* RangeDigests::ShaLaneConsumer() const { return sha_lane_.get(); }

PieceConsumer* RangeDigests::Md5LaneConsumer() const {
  return md5_lane_ && !md5_lane_->Empty() ? md5_lane_.get() : nullptr;
}

void RangeDigests::Finish() {
  if (!sha_lane_) return;
  md5_lane_->Finish();
  sha_lane_->Finish();
  const std::uint64_t read = sha_lane_->Position();
  results_.resize(distinct_of_.size());
  for (std::size_t i = 0; i < distinct_of_.size(); ++i) {
    const std::uint32_t index = distinct_of_[i];
    const Distinct& range = distinct_[index];
    const ShaLane::Result& sha = sha_lane_->results[index];
    RangeDigest& result = results_[i];
    result.counted = std::min(range.end, read) - std::min(range.begin, read);
    result.magic = sha.magic;
    result.digested = range.digested;
    if (!range.digested) continue;
    // A repeat may ask for more than this range does: each gets what it asked for.
    if (asked_[i].md5) result.md5 = md5_lane_->digests[index];
    result.sha256 = sha.sha256;
    if (asked_[i].entropy) result.entropy = sha.entropy;
  }
}

}  // namespace tarvil
