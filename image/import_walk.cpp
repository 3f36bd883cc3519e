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

// The file's bytes the walk's rule shows from an RVA on: `length` of them at `offset`, and past
// them zeros (the report's rule shows the rest of the file).
using platform::LoadedBytes;

// One walk over the import list of a file's bytes; working storage lives as long as the walk.
class ImportWalker {
 public:
  // `frame`, when the caller has found it, gives the loader's rule its section table.
  ImportWalker(platform::ByteView view, ImportRule import_rule, ImportVisitor& visitor,
               ErrorReporter& errors, const platform::ImageFrame* frame = nullptr)
      : view_(view), import_rule_(import_rule), visitor_(visitor), errors_(errors), frame_(frame) {}

  void WalkDllList(const platform::PeHeaders& headers);

 private:
  // The directory's RVA by the rule, or none when the rule finds no directory; shows the
  // report's message when the report's rule finds none.
  std::optional<std::uint32_t> FindDirectory(const platform::PeHeaders& headers);
  // Walks the descriptors from the directory's RVA; false once the visitor wants no more.
  bool WalkDescriptors(std::uint32_t directory_rva, const LoadedBytes& directory,
                       OptionalHeaderLayout layout);
  // Walks the functions of one DLL up to its OnDllEnd; false once the visitor wants no more.
  bool WalkFunctions(const IMAGE_IMPORT_DESCRIPTOR& descriptor, OptionalHeaderLayout layout);
  // Where `rva` lies in the file by the walk's rule: the report's converts through the section
  // table alone (VirtualSize bounds a section), the loader's as a loaded image shows it.
  [[nodiscard]] std::optional<LoadedBytes> Locate(std::uint32_t rva) const;
  // The bytes the rule shows at `at`, zeros past them.
  [[nodiscard]] platform::ByteView BytesAt(const LoadedBytes& at) const {
    return view_.Sub(at.offset, at.length);
  }
  // The bytes of the zero-terminated 8-bit name at `at`, read where they lie; none when no byte
  // of it is there.
  [[nodiscard]] std::optional<platform::ByteView> NameAt(std::optional<LoadedBytes> at) const;
  // The end of the run of by-ordinal lookup entries that holds the one at `position`.
  std::uint64_t OrdinalRunEnd(std::uint64_t position, std::uint64_t width,
                              std::uint64_t ordinal_flag);

  platform::ByteView view_;
  ImportRule import_rule_;
  ImportVisitor& visitor_;
  ErrorReporter& errors_;
  const platform::ImageFrame* frame_;
  // The section table as read once (at most 65535 entries) by the walk's rule, and the long
  // runs of by-ordinal lookup entries already walked, by position modulo the entry width.
  std::optional<platform::VirtualSizeSections> report_sections_;
  std::optional<platform::LoaderSections> loader_sections_;
  std::array<OrdinalRuns, 8> ordinal_runs_;
};

void ImportWalker::WalkDllList(const platform::PeHeaders& headers) {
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

  const std::optional<std::uint32_t> directory_rva = FindDirectory(headers);
  if (!directory_rva) return;
  const std::optional<LoadedBytes> directory = Locate(*directory_rva);
  // A directory in the loader's zeros has no file offset to give; it holds no descriptor.
  if (!directory || directory->length == 0) return;
  if (!visitor_.OnImportDirectory(directory->offset)) return;
  WalkDescriptors(*directory_rva, *directory, headers.layout);
}

std::optional<std::uint32_t> ImportWalker::FindDirectory(const platform::PeHeaders& headers) {
  // The report's rule: the entry is read whatever NumberOfRvaAndSizes says.
  const std::uint32_t report_rva =
      platform::ReadDataDirectory(view_, headers, platform::IMAGE_DIRECTORY_ENTRY_IMPORT)
          .VirtualAddress;
  report_sections_.emplace(view_, headers);
  const bool report_finds = report_sections_->VirtualSizeRvaToFileOffset(report_rva).has_value();
  // The scan's messages are the report's, so the loader's rule shows the report's message too.
  if (!report_finds) errors_.ShowError(u"importDescriptor is null Error");
  if (import_rule_ == ImportRule::kReportWalk) {
    if (!report_finds) return std::nullopt;
    return report_rva;
  }
  report_sections_.reset();
  if (frame_) {
    loader_sections_.emplace(view_, *frame_);
  } else {
    loader_sections_.emplace(view_, headers);
  }
  const std::optional<platform::IMAGE_DATA_DIRECTORY> declared =
      platform::DeclaredDataDirectory(view_, headers, platform::IMAGE_DIRECTORY_ENTRY_IMPORT);
  // The loader takes an RVA of zero for no directory, whatever its Size.
  if (!declared || declared->VirtualAddress == 0) return std::nullopt;
  return declared->VirtualAddress;
}

std::optional<LoadedBytes> ImportWalker::Locate(std::uint32_t rva) const {
  if (import_rule_ == ImportRule::kLoader) return loader_sections_->LoadedImageBytesAt(rva);
  const std::optional<std::uint64_t> offset = report_sections_->VirtualSizeRvaToFileOffset(rva);
  if (!offset) return std::nullopt;
  // Sub clips this at the end of the file.
  return LoadedBytes{*offset, view_.Size()};
}

bool ImportWalker::WalkDescriptors(std::uint32_t directory_rva, const LoadedBytes& directory,
                                   OptionalHeaderLayout layout) {
  constexpr std::uint64_t kDescriptorSize = sizeof(IMAGE_IMPORT_DESCRIPTOR);
  std::uint64_t dll_count = 0;
  if (import_rule_ == ImportRule::kReportWalk) {
    // Every descriptor read lies wholly inside the file, so the walk ends at the end of the view
    // at the latest.
    std::uint64_t descriptor_offset = directory.offset;
    while (view_.Contains(descriptor_offset, kDescriptorSize)) {
      const auto descriptor = view_.Read<IMAGE_IMPORT_DESCRIPTOR>(descriptor_offset);
      if (descriptor.OriginalFirstThunk == 0) break;
      if (!visitor_.OnDll(dll_count, descriptor, NameAt(Locate(descriptor.Name))) ||
          !WalkFunctions(descriptor, layout)) {
        return false;
      }
      descriptor_offset += kDescriptorSize;
      ++dll_count;
    }
    visitor_.OnDllsEnd(dll_count);
    return true;
  }
  // Sections that map the same raw data at successive RVAs would show the file's descriptors
  // again and again: no list holds more than the file could hold once.
  const std::uint64_t descriptor_limit = view_.Size() / kDescriptorSize;
  for (std::uint64_t rva = directory_rva; dll_count < descriptor_limit && rva <= 0xFFFFFFFFu;
       rva += kDescriptorSize) {
    const std::optional<LoadedBytes> at = Locate(static_cast<std::uint32_t>(rva));
    if (!at) break;
    const auto descriptor = BytesAt(*at).Read<IMAGE_IMPORT_DESCRIPTOR>(0);  // zeros past them
    // The loader takes the list to end at the first descriptor without a name or an address
    // table, all-zero or not: a list whose terminator lies half in the zeros past the raw data,
    // or is the start of the names behind the table, still loads.
    if (descriptor.Name == 0 || descriptor.FirstThunk == 0) break;
    if (!visitor_.OnDll(dll_count, descriptor, NameAt(Locate(descriptor.Name))) ||
        !WalkFunctions(descriptor, layout)) {
      return false;
    }
    ++dll_count;
  }
  visitor_.OnDllsEnd(dll_count);
  return true;
}

bool ImportWalker::WalkFunctions(const IMAGE_IMPORT_DESCRIPTOR& descriptor,
                                 OptionalHeaderLayout layout) {
  const bool loader = import_rule_ == ImportRule::kLoader;
  // Some linkers leave OriginalFirstThunk zero: the loader then reads the names from the
  // address table, which it has not yet overwritten; so too where OriginalFirstThunk lies
  // outside the image.
  std::optional<LoadedBytes> lookup;
  if (descriptor.OriginalFirstThunk != 0) lookup = Locate(descriptor.OriginalFirstThunk);
  if (loader && !lookup && descriptor.FirstThunk != 0) lookup = Locate(descriptor.FirstThunk);
  if (descriptor.OriginalFirstThunk == 0 && !loader) return visitor_.OnDllEnd(false, 0, 0, false);
  if (descriptor.FirstThunk == 0) return visitor_.OnDllEnd(false, 0, 0, false);
  const std::optional<LoadedBytes> address = Locate(descriptor.FirstThunk);
  if (!lookup || !address) return visitor_.OnDllEnd(false, 0, 0, false);
  if (!visitor_.OnFunctionTables(lookup->offset, address->offset)) return false;

  const bool wide = layout == OptionalHeaderLayout::kPe32Plus;
  const std::uint64_t width = wide ? 8 : 4;
  const std::uint64_t ordinal_flag =
      wide ? platform::IMAGE_ORDINAL_FLAG64 : std::uint64_t{platform::IMAGE_ORDINAL_FLAG32};
  const platform::ByteView lookup_bytes = BytesAt(*lookup);
  const platform::ByteView address_bytes = BytesAt(*address);
  // The report walks both tables in step, and only as far as both lie inside the file; the
  // loader's lookup table ends where its stretch of the file does (zeros follow), and an address
  // entry past its own stretch reads as the zero it is in memory.
  const std::uint64_t lookup_entries = EntriesInside(0, width, lookup_bytes.Size());
  const std::uint64_t address_entries = EntriesInside(0, width, address_bytes.Size());
  const std::uint64_t entry_limit =
      loader ? lookup_entries : std::min(lookup_entries, address_entries);
  const bool each_ordinal = visitor_.ListsEachOrdinal();

  std::uint64_t total = 0;
  std::uint64_t ordinals = 0;
  for (std::uint64_t index = 0; index < entry_limit;) {
    const std::uint64_t lookup_position = lookup->offset + index * width;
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
    ImportedFunction function;
    function.lookup_entry = entry;
    if (index < address_entries) {
      const std::uint64_t address_position = address->offset + index * width;
      function.address_entry = wide ? view_.U64(address_position) : view_.U32(address_position);
    }
    function.by_ordinal = by_ordinal;
    if (!by_ordinal) {
      const std::optional<LoadedBytes> hint_name = Locate(static_cast<std::uint32_t>(entry));
      // Where the loader shows zeros, no entry of the file lies.
      if (hint_name && (!loader || hint_name->length > 0)) {
        function.hint_name_offset = hint_name->offset;
        function.hint = BytesAt(*hint_name).U16(0);
        // The name follows the hint.
        function.name = NameAt(
            LoadedBytes{hint_name->offset + 2, hint_name->length > 2 ? hint_name->length - 2 : 0});
      }
    }
    if (!visitor_.OnFunction(function)) return false;
    if (by_ordinal) ++ordinals;
    ++total;
    ++index;
  }
  // Stopped by the end of the address table, not by the lookup table's terminator or its own
  // end: the lookup table lists functions the walk did not reach. The loader's list is the
  // lookup table's alone.
  const std::uint64_t stop_position = lookup->offset + entry_limit * width;
  const bool cut = !loader && total == entry_limit && view_.Contains(stop_position, width) &&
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

std::optional<platform::ByteView> ImportWalker::NameAt(std::optional<LoadedBytes> at) const {
  if (!at) return std::nullopt;
  const platform::ByteView bytes = BytesAt(*at);
  if (bytes.Size() == 0) return std::nullopt;
  // A name without a terminator ends at the end of its bytes, or where the visitor could no
  // longer show it, so the search for its end need not go further.
  return bytes.Sub(0, bytes.CStringLength(0, visitor_.NameReadLimit()));
}

}  // namespace

void WalkImports(platform::ByteView file, platform::LayoutRule rule, ImportRule import_rule,
                 ImportVisitor& visitor, ErrorReporter& errors) {
  ImportWalker(file, import_rule, visitor, errors).WalkDllList(platform::ReadPeHeaders(file, rule));
}

void WalkImports(platform::ByteView file, const platform::ImageFrame& frame, ImportRule import_rule,
                 ImportVisitor& visitor, ErrorReporter& errors) {
  ImportWalker(file, import_rule, visitor, errors, &frame).WalkDllList(frame.headers);
}

}  // namespace tarvil
