// ReplacementPasses: rendering passes whose replacements cannot join their neighbours, in one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "job/contract/text_sink.h"
#include "report/unit_blocks.h"

namespace tarvil {

// One rendering pass: every occurrence of `token` becomes `replacement`, the leftmost first,
// the search starting again from the beginning after each one.
struct RenderingPass {
  std::u16string_view token;
  std::u16string_view replacement;
};

// Several passes in their order, each on the result of the one before, computed in one pass
// over text that arrives in pieces. It holds for passes whose tokens of 8 to 16 units all begin
// with "TAG_" and
// whose replacements begin and end with a unit foreign to every token, as the markup's do:
//
// - A replacement cannot take part in a later occurrence, so each pass replaces occurrences
//   that the text held from the start, those that no earlier pass has broken.
// - "TAG_" holds itself only at its start, so two occurrences overlap only where one ends in the
//   "T" that the other begins with: occurrences form chains, each one starting on the last unit
//   of the one before.
// - In a chain, pass p takes occurrence c of its token unless the one before was taken by a pass
//   no later than p (taken first, or by the same pass further left), or the one after is taken
//   by a pass earlier than p. Whether the one after is taken by an earlier pass asks the same of
//   the one after it, for a still earlier pass: a question that ends after as many occurrences
//   as there are passes.
//
// So each occurrence is decided when it is found, with a look ahead of a few occurrences; the
// text between them goes on as it stands, and what is held back stays below a hundred units.
class ReplacementPasses final : public TextSink {
 public:
  ReplacementPasses(std::span<const RenderingPass> passes, TextSink& next);

  void Write(std::u16string_view text) override;
  // Passes on everything decided, and flushes `next`.
  void Flush() override;
  // The end of the text: everything goes on.
  void Finish();

  // The units held back at the moment, for tests of the bound.
  [[nodiscard]] std::size_t HeldBack() const { return work_.size() - emitted_; }

 private:
  static constexpr std::uint8_t kNotTaken = 0xFF;
  // How many units of a token's start the search compares before MatchAt is asked: every token
  // is longer, and they begin in only a few ways.
  static constexpr std::size_t kTokenStart = 8;

  struct Decided {
    std::size_t last_unit;  // in work_
    std::uint8_t taken_by;  // the pass that replaced it, or kNotTaken
  };
  // What stands at a position that begins with "TAG_".
  struct Match {
    bool wait = false;  // the text ends inside what may still become a token
    std::optional<std::uint8_t> pass;
  };

  void Process(bool final);
  // The first position at or after `from` where the start of a token stands whole, or npos.
  [[nodiscard]] std::size_t FindTokenStart(std::size_t from) const;
  // What stands at `at`; `final` when no text is still to come.
  [[nodiscard]] Match MatchAt(std::size_t at, bool final) const;
  // Whether an occurrence that begins at `at` is taken by a pass before `pass`: it must be of an
  // earlier pass, and the one after it in turn not be taken before that; none while the text
  // ends too soon to tell.
  [[nodiscard]] std::optional<bool> TakenEarlierAt(std::size_t at, std::uint8_t pass,
                                                   bool final) const;
  [[nodiscard]] std::size_t LastUnitAt(std::size_t start, std::uint8_t pass) const {
    return start + passes_[pass].token.size() - 1;
  }
  void EmitUpTo(std::size_t end);
  void Emit(std::u16string_view text);
  void EmitOut();

  std::vector<RenderingPass> passes_;
  std::vector<std::u16string_view> starts_;  // the tokens' different first kTokenStart units
  struct TokenBlocks {
    UnitBlock front;
    UnitBlock back;
    UnitBlock past_end;
  };
  std::vector<TokenBlocks> token_blocks_;  // each pass's token, to compare sixteen units at once
  std::size_t longest_token_ = 0;
  TextSink& next_;
  std::u16string work_;          // units not yet passed on, or still needed to find a token
  std::size_t emitted_ = 0;      // the front of work_ that has gone on already
  std::size_t scan_ = 0;         // where the search for the next "TAG_" goes on
  std::optional<Decided> last_;  // the last decided occurrence, while its chain may go on
  // Rendered units on their way to `next_`.
  static constexpr std::size_t kOutBatch = 8192;
  std::unique_ptr<char16_t[]> out_ = std::make_unique_for_overwrite<char16_t[]>(kOutBatch);
  std::size_t out_size_ = 0;
};

}  // namespace tarvil
