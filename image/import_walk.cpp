// The import walk by file position over a file's bytes, with the memory of long ordinal runs.
#include "image/import_walk.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "image/ordinal_runs.h"
#include "pe/rva_conversion.h"

namespace tarvil {
namespace {

using platform::IMAGE_IMPORT_DESCRIPTOR;
using platform::OptionalHeaderLayout;

// Runs shorter than this are walked again when a later table reaches them: that costs no more
// than a few reads per line written, and keeps the runs remembered few.
constexpr std::uint64_t kRememberedRunEntries = 64;

// How many entries of `width` bytes at `offset` lie wholly inside a file of `size` bytes.
std::uint64_t EntriesInside(std::uint64_t offset, std::uint64_t width, std::uint64_t size) {
  if (offset > size || width > size - offset) return 0;
  return (size - offset - width) / width + 1;
}

// One walk over the import list of a file's bytes; working storage lives as long as the walk.
class ImportWalker {
 public:
  ImportWalker(platform::ByteView view, platform::LayoutRule rule, ImportVisitor& visitor,
               ErrorReporter& errors)
      : view_(view), rule_(rule), visitor_(visitor), errors_(errors) {}

  void WalkDllList();

 private:
  // Walks the functions of one DLL up to its OnDllEnd; false once the visitor wants no more.
  bool WalkFunctions(const IMAGE_IMPORT_DESCRIPTOR& descriptor, OptionalHeaderLayout layout);
  // The file offset of `rva` by the import list's own rule (VirtualSize alone bounds a section).
  [[nodiscard]] std::optional<std::uint64_t> RvaToFileOffset(std::uint32_t rva) const {
    return sections_->VirtualSizeRvaToFileOffset(rva);
  }
  // The bytes of the zero-terminated 8-bit name at `offset`, read where they lie; none when no
  // byte of it is in the file.
  [[nodiscard]] std::optional<platform::ByteView> NameAt(std::optional<std::uint64_t> offset) const;
  // The end of the run of by-ordinal lookup entries that holds the one at `position`.
  std::uint64_t OrdinalRunEnd(std::uint64_t position, std::uint64_t width,
                              std::uint64_t ordinal_flag);

  platform::ByteView view_;
  platform::LayoutRule rule_;
  ImportVisitor& visitor_;
  ErrorReporter& errors_;
  // The section table as read once (at most 65535 entries), and the long runs of by-ordinal
  // lookup entries already walked, by position modulo the entry width.
  std::optional<platform::VirtualSizeSections> sections_;
  std::array<OrdinalRuns, 8> ordinal_runs_;
};

void ImportWalker::WalkDllList() {
  const platform::PeHeaders headers = platform::ReadPeHeaders(view_, rule_);
  if (headers.dos_magic != platform::IMAGE_DOS_SIGNATURE) {
    errors_.ShowError(u"Dos Header Error: %u => %u", headers.dos_magic,
                      platform::IMAGE_DOS_SIGNATURE);
    return;
  }
  if (!visitor_.OnDosSignature()) return;
  if (headers.signature != platform::IMAGE_NT_SIGNATURE) {
    errors_.ShowError(u"Sig Error: %u => %u", headers.signature, platform::IMAGE_NT_SIGNATURE);
    return;
  }
  if (!visitor_.OnPeSignature()) return;
  if (!visitor_.OnMagic(headers.magic)) return;

  sections_.emplace(view_, headers);
  const std::optional<std::uint64_t> import_offset =
      // The report's rule: the entry is read whatever NumberOfRvaAndSizes says.
      RvaToFileOffset(
          platform::ReadDataDirectory(view_, headers, platform::IMAGE_DIRECTORY_ENTRY_IMPORT)
              .VirtualAddress);
  if (!import_offset) {
    errors_.ShowError(u"importDescriptor is null Error");
    return;
  }
  if (!visitor_.OnImportDirectory(*import_offset)) return;

  // Every descriptor read lies wholly inside the file, so the walk ends at the end of the view
  // at the latest.
  std::uint64_t descriptor_offset = *import_offset;
  std::uint64_t dll_count = 0;
  while (view_.Contains(descriptor_offset, sizeof(IMAGE_IMPORT_DESCRIPTOR))) {
    const auto descriptor = view_.Read<IMAGE_IMPORT_DESCRIPTOR>(descriptor_offset);
    if (descriptor.OriginalFirstThunk == 0) break;
    if (!visitor_.OnDll(dll_count, descriptor, NameAt(RvaToFileOffset(descriptor.Name))) ||
        !WalkFunctions(descriptor, headers.layout)) {
      return;
    }
    descriptor_offset += sizeof(IMAGE_IMPORT_DESCRIPTOR);
    ++dll_count;
  }
  visitor_.OnDllsEnd(dll_count);
}

bool ImportWalker::WalkFunctions(const IMAGE_IMPORT_DESCRIPTOR& descriptor,
                                 OptionalHeaderLayout layout) {
  if (descriptor.OriginalFirstThunk == 0 || descriptor.FirstThunk == 0) {
    return visitor_.OnDllEnd(false, 0, 0, false);
  }
  const std::optional<std::uint64_t> lookup_offset = RvaToFileOffset(descriptor.OriginalFirstThunk);
  const std::optional<std::uint64_t> address_offset = RvaToFileOffset(descriptor.FirstThunk);
  if (!lookup_offset || !address_offset) return visitor_.OnDllEnd(false, 0, 0, false);
  if (!visitor_.OnFunctionTables(*lookup_offset, *address_offset)) return false;

  const bool wide = layout == OptionalHeaderLayout::kPe32Plus;
  const std::uint64_t width = wide ? 8 : 4;
  const std::uint64_t ordinal_flag =
      wide ? platform::IMAGE_ORDINAL_FLAG64 : std::uint64_t{platform::IMAGE_ORDINAL_FLAG32};
  // Both tables are walked in step, and only as far as both lie inside the file.
  const std::uint64_t entry_limit = std::min(EntriesInside(*lookup_offset, width, view_.Size()),
                                             EntriesInside(*address_offset, width, view_.Size()));
  const bool each_ordinal = visitor_.ListsEachOrdinal();

  std::uint64_t total = 0;
  std::uint64_t ordinals = 0;
  for (std::uint64_t index = 0; index < entry_limit;) {
    const std::uint64_t lookup_position = *lookup_offset + index * width;
    const std::uint64_t entry = wide ? view_.U64(lookup_position) : view_.U32(lookup_position);
    if (entry == 0) break;
    const bool by_ordinal = (entry & ordinal_flag) != 0;
    if (by_ordinal && !each_ordinal) {
      // A run of ordinal imports is counted in one step: descriptors that share one long table
      // then cost no more than what the visitor writes for them.
      const std::uint64_t run_end = OrdinalRunEnd(lookup_position, width, ordinal_flag);
      const std::uint64_t run = std::min((run_end - lookup_position) / width, entry_limit - index);
      if (!visitor_.OnOrdinals(run)) return false;
      ordinals += run;
      total += run;
      index += run;
      continue;
    }
    const std::uint64_t address_position = *address_offset + index * width;
    ImportedFunction function;
    function.lookup_entry = entry;
    function.address_entry = wide ? view_.U64(address_position) : view_.U32(address_position);
    function.by_ordinal = by_ordinal;
    if (!by_ordinal) {
      function.hint_name_offset = RvaToFileOffset(static_cast<std::uint32_t>(entry));
      if (function.hint_name_offset) {
        function.hint = view_.U16(*function.hint_name_offset);
        function.name = NameAt(*function.hint_name_offset + 2);  // the name follows the hint
      }
    }
    if (!visitor_.OnFunction(function)) return false;
    if (by_ordinal) ++ordinals;
    ++total;
    ++index;
  }
  // Stopped by the end of the address table, not by the lookup table's terminator or its own
  // end: the lookup table lists functions the walk did not reach.
  const std::uint64_t stop_position = *lookup_offset + entry_limit * width;
  const bool cut = total == entry_limit && view_.Contains(stop_position, width) &&
                   (wide ? view_.U64(stop_position) : view_.U32(stop_position)) != 0;
  return visitor_.OnDllEnd(true, total, ordinals, cut);
}

std::uint64_t ImportWalker::OrdinalRunEnd(std::uint64_t position, std::uint64_t width,
                                          std::uint64_t ordinal_flag) {
  // Runs are kept apart by their position modulo the entry width: a table that starts off that
  // grid reads different entries from the same bytes.
  OrdinalRuns& runs = ordinal_runs_[static_cast<std::size_t>(position % width)];
  if (const std::optional<std::uint64_t> known = runs.EndOf(position)) return *known;
  const std::optional<std::uint64_t> next_start = runs.NextStartAfter(position);
  std::uint64_t end = position;
  while (true) {
    if (next_start && end == *next_start) {
      end = *runs.EndOf(end);  // the rest of this run is already known
      break;
    }
    if (!view_.Contains(end, width)) break;
    const std::uint64_t entry = width == 8 ? view_.U64(end) : view_.U32(end);
    if ((entry & ordinal_flag) == 0) break;
    end += width;
  }
  if ((end - position) / width >= kRememberedRunEntries) runs.Add(position, end);
  return end;
}

std::optional<platform::ByteView> ImportWalker::NameAt(std::optional<std::uint64_t> offset) const {
  if (!offset || !view_.Contains(*offset, 1)) return std::nullopt;
  // A name without a terminator ends at the end of the file, or where the visitor could no
  // longer show it, so the search for its end need not go further.
  return view_.Sub(*offset, view_.CStringLength(*offset, visitor_.NameReadLimit()));
}

}  // namespace

void WalkImports(platform::ByteView file, platform::LayoutRule rule, ImportVisitor& visitor,
                 ErrorReporter& errors) {
  ImportWalker(file, rule, visitor, errors).WalkDllList();
}

}  // namespace tarvil
