// Finding, decoding and checking the rich header.
#include "image/rich_header.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <optional>
#include <span>

#include "pe/pe_records.h"

namespace tarvil {
namespace {

using platform::ByteView;
using platform::DWORD;

constexpr std::uint64_t kDosHeaderSize = sizeof(platform::IMAGE_DOS_HEADER);
constexpr std::uint64_t kLfanewOffset = offsetof(platform::IMAGE_DOS_HEADER, e_lfanew);
// "DanS" and its three padding words.
constexpr std::uint64_t kStartSize = 16;
constexpr std::uint64_t kEntrySize = 8;

// Calls `visit(offset, word)` for each 4-byte word from `begin` to `end` (both 4-aligned
// offsets), copying the bytes out in blocks; stops when `visit` returns false.
template <typename Visit>
void ForEachWord(ByteView file, std::uint64_t begin, std::uint64_t end, Visit visit) {
  constexpr std::size_t kBlock = 4096;
  std::array<std::uint8_t, kBlock> block;
  for (std::uint64_t at = begin; at < end;) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, end - at));
    file.CopyOut(at, std::span(block.data(), count));
    for (std::size_t i = 0; i + 4 <= count; i += 4) {
      const DWORD word = static_cast<DWORD>(block[i]) | static_cast<DWORD>(block[i + 1]) << 8 |
                         static_cast<DWORD>(block[i + 2]) << 16 |
                         static_cast<DWORD>(block[i + 3]) << 24;
      if (!visit(at + i, word)) return;
    }
    at += count;
  }
}

// The offset of the first "Rich" whose key ends at or before `limit`.
std::optional<std::uint64_t> FindEndMarker(ByteView file, std::uint64_t limit) {
  std::optional<std::uint64_t> found;
  if (limit < kDosHeaderSize + kStartSize + 8) return found;
  ForEachWord(file, kDosHeaderSize + kStartSize, limit - 4, [&](std::uint64_t at, DWORD word) {
    if (word != kRichEndMarker) return true;
    found = at;
    return false;
  });
  return found;
}

// The checksum's part over the bytes before "DanS", e_lfanew read as zero.
DWORD HeaderBytesChecksum(ByteView file, std::uint64_t start) {
  DWORD sum = static_cast<DWORD>(start);
  constexpr std::size_t kBlock = 4096;
  std::array<std::uint8_t, kBlock> block;
  for (std::uint64_t at = 0; at < start;) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, start - at));
    file.CopyOut(at, std::span(block.data(), count));
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t offset = at + i;
      if (offset >= kLfanewOffset && offset < kLfanewOffset + 4) continue;
      sum += std::rotl(static_cast<DWORD>(block[i]), static_cast<int>(offset % 32));
    }
    at += count;
  }
  return sum;
}

}  // namespace

void ReadRichHeader(ByteView file, const platform::PeHeaders& headers, RichHeaderVisitor& visitor) {
  // The key must lie before the PE headers and inside the file; the search goes no further.
  const std::uint64_t limit = std::min(headers.nt_offset, file.Size()) / 4 * 4;
  const std::optional<std::uint64_t> end_marker = FindEndMarker(file, limit);
  if (!end_marker) return;
  const DWORD key = file.U32(*end_marker + 4);

  // The nearest masked "DanS" that leaves room for its padding before "Rich".
  std::optional<std::uint64_t> start;
  ForEachWord(file, kDosHeaderSize, *end_marker - kStartSize + 4,
              [&](std::uint64_t at, DWORD word) {
                if ((word ^ key) == kRichStartMarker) start = at;
                return true;
              });
  if (!start) {
    visitor.OnProblem({RichProblemKind::kNoStartMarker, *end_marker});
    return;
  }

  const std::uint64_t entries_offset = *start + kStartSize;
  RichHeaderFacts facts;
  facts.start_offset = *start;
  facts.end_offset = *end_marker;
  facts.key = key;
  facts.entry_count = (*end_marker - entries_offset) / kEntrySize;
  visitor.OnRichHeader(facts);
  visitor.OnRichClearWord(kRichStartMarker);
  bool padding_reported = false;
  for (std::uint64_t word = 1; word < 4; ++word) {
    const DWORD padding = file.U32(*start + 4 * word) ^ key;
    visitor.OnRichClearWord(padding);
    if (padding != 0 && !padding_reported) {
      visitor.OnProblem({RichProblemKind::kPaddingNotZero, *start + 4 * word});
      padding_reported = true;
    }
  }
  const std::uint64_t entries_end = entries_offset + facts.entry_count * kEntrySize;
  if (entries_end != *end_marker) {
    visitor.OnProblem({RichProblemKind::kEntriesMisaligned, entries_end});
  }

  DWORD checksum = HeaderBytesChecksum(file, *start);
  bool visiting = true;
  std::uint64_t index = 0;
  std::optional<DWORD> comp_id;
  // The entries and a lone word behind them in one sweep, so that each word is read once.
  ForEachWord(file, entries_offset, *end_marker, [&](std::uint64_t at, DWORD word) {
    visitor.OnRichClearWord(word ^ key);
    if (at >= entries_end) return true;
    if (!comp_id) {
      comp_id = word ^ key;
      return true;
    }
    const DWORD count = word ^ key;
    checksum += std::rotl(*comp_id, static_cast<int>(count % 32));
    if (visiting) {
      RichEntry entry;
      entry.index = index;
      entry.offset = at - 4;
      entry.product_id = static_cast<platform::WORD>(*comp_id >> 16);
      entry.build = static_cast<platform::WORD>(*comp_id & 0xFFFF);
      entry.count = count;
      visiting = visitor.OnRichEntry(entry);
    }
    comp_id.reset();
    ++index;
    return true;
  });
  visitor.OnRichChecksum({checksum, checksum == key});
}

}  // namespace tarvil
