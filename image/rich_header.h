// The rich header a linker leaves between the DOS stub and the PE headers, read through its view.
#pragma once

#include <cstdint>

#include "pe/pe_layout.h"
#include "platform/byte_view.h"

namespace tarvil {

inline constexpr platform::DWORD kRichEndMarker = 0x68636952;    // "Rich"
inline constexpr platform::DWORD kRichStartMarker = 0x536E6144;  // "DanS", stored masked

// Where the header lies and its key. The masked "DanS" and three masked zero words come first,
// then the entries, then "Rich" and the key in the clear.
struct RichHeaderFacts {
  std::uint64_t start_offset = 0;  // the masked "DanS"
  std::uint64_t end_offset = 0;    // "Rich"
  platform::DWORD key = 0;         // the word behind "Rich", which every other word is XORed with
  std::uint64_t entry_count = 0;
};

// One entry: a tool (product id and build, the two halves of its comp.id) and how many of the
// linked objects it made.
struct RichEntry {
  std::uint64_t index = 0;
  std::uint64_t offset = 0;
  platform::WORD product_id = 0;
  platform::WORD build = 0;
  platform::DWORD count = 0;
};

// The checksum a linker stores as the key: the offset of "DanS", plus each byte before it (with
// e_lfanew taken as zero) rotated left by its offset, plus each entry's comp.id rotated left by
// its count, all modulo 2^32.
struct RichChecksum {
  platform::DWORD computed = 0;
  bool matches = false;  // computed == key
};

enum class RichProblemKind {
  kNoStartMarker,      // "Rich" and its key, but no masked "DanS" before them
  kPaddingNotZero,     // the three words behind "DanS" are not zero once unmasked
  kEntriesMisaligned,  // a lone word before "Rich" that is no whole entry, left out
  kCount,              // not a value: how many there are, which the scan's names cover
};

struct RichProblem {
  RichProblemKind kind;
  std::uint64_t offset = 0;
};

// Receives the rich header: OnRichHeader, the entries, then OnRichChecksum (over every entry,
// also those past the visitor's cap). Beside them, OnRichClearWord hands every word from "DanS"
// up to "Rich" unmasked, in file order (a lone word before "Rich" too), which analysts digest to
// tell builds apart.
class RichHeaderVisitor {
 public:
  virtual void OnRichHeader(const RichHeaderFacts& facts) = 0;
  virtual void OnRichClearWord(platform::DWORD /*word*/) {}
  // False when the visitor wants no more entries (its cap).
  [[nodiscard]] virtual bool OnRichEntry(const RichEntry& entry) = 0;
  virtual void OnRichChecksum(const RichChecksum& checksum) = 0;
  virtual void OnProblem(const RichProblem& problem) = 0;

 protected:
  ~RichHeaderVisitor() = default;
};

// Looks for the first "Rich" on a 4-byte boundary behind the 64-byte DOS header whose key still
// lies before e_lfanew (and inside the file), then back from it for the nearest masked "DanS".
// Nothing is visited when there is no such "Rich". Every step reads the stub once more at most,
// so the work is linear in the stub however far e_lfanew points.
void ReadRichHeader(platform::ByteView file, const platform::PeHeaders& headers,
                    RichHeaderVisitor& visitor);

}  // namespace tarvil
