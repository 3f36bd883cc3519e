// ReplacementPasses: rendering passes whose replacements cannot join their neighbours, in one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "job/contract/text_sink.h"

namespace tarvil {

// One rendering pass: every occurrence of `token` becomes `replacement`, the leftmost first,
// the search starting again from the beginning after each one.
struct RenderingPass {
  std::u16string_view token;
  std::u16string_view replacement;
};

// Several passes in their order, each on the result of the one before, computed in one pass
// over text that arrives in pieces. It holds for passes whose tokens all begin with "TAG_" and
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
// So each occurrence is decided with a look ahead of a few occurrences, the text between them
// goes on as it stands, and what is held back stays below a few hundred units.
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

  struct Occurrence {
    std::size_t start;  // in work_
    std::uint8_t pass;
  };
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
  [[nodiscard]] Match MatchAt(std::size_t at, bool final) const;
  // Decides the chain's occurrences from the front as far as the text allows; `ended` when no
  // occurrence follows the last one held.
  void DecideChain(bool ended);
  // Whether chain_[index] is taken by a pass before `pass`; none while that is not yet known.
  [[nodiscard]] std::optional<bool> TakenEarlier(std::size_t index, std::uint8_t pass,
                                                 bool ended) const;
  // Whether the units at `at` could still begin "TAG_" with text yet to come.
  [[nodiscard]] bool MayBeginTagAt(std::size_t at) const;
  [[nodiscard]] std::size_t LastUnit(const Occurrence& occurrence) const {
    return occurrence.start + passes_[occurrence.pass].token.size() - 1;
  }
  void EmitUpTo(std::size_t end);
  void Emit(std::u16string_view text);
  void EmitOut();

  std::vector<RenderingPass> passes_;
  std::size_t longest_token_ = 0;
  TextSink& next_;
  std::u16string work_;            // units not yet passed on, or still needed to find a token
  std::size_t emitted_ = 0;        // the front of work_ that has gone on already
  std::size_t scan_ = 0;           // where the search for the next "TAG_" goes on
  std::vector<Occurrence> chain_;  // undecided occurrences, each on the last unit of the one before
  std::optional<Decided> last_;    // the last decided occurrence, while its chain may go on
  std::u16string out_;             // rendered units on their way to `next_`
};

}  // namespace tarvil
