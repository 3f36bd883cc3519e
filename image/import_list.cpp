// The DOS and PE signatures and the import list, walked by file position over a file's bytes.
#include "image/import_list.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "image/ordinal_runs.h"
#include "pe/pe_layout.h"
#include "pe/pe_records.h"
#include "pe/rva_conversion.h"
#include "platform/code_page.h"

namespace tarvil {
namespace {

using platform::IMAGE_IMPORT_DESCRIPTOR;
using platform::OptionalHeaderLayout;

// Runs shorter than this are walked again when a later table reaches them: that costs no more
// than a few reads per line written, and keeps the runs remembered few.
constexpr std::uint64_t kRememberedRunEntries = 64;

// A DLL or function name, widened from the file's view while it is written, never copied: an
// unterminated name may run for as long as the file.
class FileName final : public TextSource {
 public:
  explicit FileName(platform::ByteView bytes) : text_(bytes) {}
  void WriteTo(TextSink& sink) const override {
    text_.Widen([&sink](std::u16string_view piece) { sink.Write(piece); });
  }

 private:
  platform::NarrowTextInView text_;
};

// Names up to this many bytes are widened in memory and formatted with their line in one pass;
// real names are far shorter. A longer one is a FileName, measured and then written in pieces.
constexpr std::uint64_t kWidenedNameBytes = 4096;

// The name of one line: held in the walker's buffer when short, else produced while written.
class ImportName {
 public:
  ImportName(platform::ByteView bytes, std::u16string& wide) {
    if (bytes.Size() > kWidenedNameBytes) {
      source_.emplace(bytes);
      return;
    }
    // The view ends at the terminator or at the end of the file, so this copies all of it.
    wide = platform::MultiByteToWideChar(platform::CP_ACP, bytes.CString(0, bytes.Size()));
    text_ = wide;
  }
  [[nodiscard]] Name AsName() const { return source_ ? Name(*source_) : Name(text_); }

 private:
  std::optional<FileName> source_;
  std::u16string_view text_;
};

// The import directory's RVA from the optional header copy of the image's own layout.
std::uint32_t ImportDirectoryRva(platform::ByteView view, std::uint64_t optional_offset,
                                 OptionalHeaderLayout layout) {
  if (layout == OptionalHeaderLayout::kPe32) {
    const auto header = view.Read<platform::IMAGE_OPTIONAL_HEADER32>(optional_offset);
    return header.DataDirectory[platform::IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
  }
  const auto header = view.Read<platform::IMAGE_OPTIONAL_HEADER64>(optional_offset);
  return header.DataDirectory[platform::IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
}

// How many entries of `width` bytes at `offset` lie wholly inside a file of `size` bytes.
std::uint64_t EntriesInside(std::uint64_t offset, std::uint64_t width, std::uint64_t size) {
  if (offset > size || width > size - offset) return 0;
  return (size - offset - width) / width + 1;
}

// One walk over the import list of a file's bytes; working storage lives as long as the walk.
class ImportListWalker {
 public:
  ImportListWalker(ReportText& report, ErrorReporter& errors, platform::ByteView view)
      : report_(report), errors_(errors), view_(view) {}

  void DumpDllList();

 private:
  // Appends the function lines and the count line of one DLL; false once the text is cut.
  bool DumpFunctions(IMAGE_IMPORT_DESCRIPTOR descriptor, OptionalHeaderLayout layout);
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

  ReportText& report_;
  ErrorReporter& errors_;
  platform::ByteView view_;
  // The section table as read once (at most 65535 entries), and the long runs of by-ordinal
  // lookup entries already walked, by position modulo the entry width.
  std::optional<platform::VirtualSizeSections> sections_;
  std::array<OrdinalRuns, 8> ordinal_runs_;
  // The text of the short name of the line being written.
  std::u16string name_text_;
};

void ImportListWalker::DumpDllList() {
  const platform::PeHeaders headers = platform::ReadPeHeaders(view_);
  if (headers.dos_magic != platform::IMAGE_DOS_SIGNATURE) {
    errors_.ShowError(u"Dos Header Error: %u => %u", headers.dos_magic,
                      platform::IMAGE_DOS_SIGNATURE);
    return;
  }
  if (!AppendLine(report_, u"TAG_START_TITLEDOS Signature: %XTAG_END_TITLE\n",
                  platform::IMAGE_DOS_SIGNATURE)) {
    return;
  }
  if (headers.signature != platform::IMAGE_NT_SIGNATURE) {
    errors_.ShowError(u"Sig Error: %u => %u", headers.signature, platform::IMAGE_NT_SIGNATURE);
    return;
  }
  if (!AppendLine(report_, u"TAG_START_TEXTPE Signature:%XTAG_END_TEXT\n",
                  platform::IMAGE_NT_SIGNATURE)) {
    return;
  }
  const OptionalHeaderLayout layout = headers.layout;
  if (!AppendLine(report_, u"TAG_START_TEXTOptional Header Magic Num: %XTAG_END_TEXT\n",
                  headers.magic)) {
    return;
  }

  sections_.emplace(view_, headers);
  const std::optional<std::uint64_t> import_offset =
      RvaToFileOffset(ImportDirectoryRva(view_, headers.optional_header_offset, layout));
  if (!import_offset) {
    errors_.ShowError(u"importDescriptor is null Error");
    return;
  }
  if (!AppendLine(report_, u"TAG_START_TITLEImported DLL List:TAG_END_TITLE\n")) return;

  // Every descriptor read lies wholly inside the file, so the walk ends at the end of the view
  // at the latest; each one listed adds a line, so the text cap bounds it as well.
  std::uint64_t descriptor_offset = *import_offset;
  std::uint64_t dll_count = 0;
  while (view_.Contains(descriptor_offset, sizeof(IMAGE_IMPORT_DESCRIPTOR))) {
    const auto descriptor = view_.Read<IMAGE_IMPORT_DESCRIPTOR>(descriptor_offset);
    if (descriptor.OriginalFirstThunk == 0) break;
    const std::optional<platform::ByteView> name = NameAt(RvaToFileOffset(descriptor.Name));
    const bool appended =
        name ? AppendLine(report_, u"TAG_START_BOLDImported DLL [%d]: %s TAG_END_BOLD\n", dll_count,
                          ImportName(*name, name_text_).AsName())
             : AppendLine(report_, u"TAG_START_BOLDImported DLL [%d]: NULL NameTAG_END_BOLD\n",
                          dll_count);
    if (!appended || !DumpFunctions(descriptor, layout)) return;
    descriptor_offset += sizeof(IMAGE_IMPORT_DESCRIPTOR);
    ++dll_count;
  }
  AppendLine(report_, u"TAG_START_BOLD%d DLL s Imported.TAG_END_BOLD\n", dll_count);
}

bool ImportListWalker::DumpFunctions(IMAGE_IMPORT_DESCRIPTOR descriptor,
                                     OptionalHeaderLayout layout) {
  if (descriptor.OriginalFirstThunk == 0 || descriptor.FirstThunk == 0) return true;
  const std::optional<std::uint64_t> lookup_offset = RvaToFileOffset(descriptor.OriginalFirstThunk);
  const std::optional<std::uint64_t> address_offset = RvaToFileOffset(descriptor.FirstThunk);
  if (!lookup_offset || !address_offset) return true;

  const bool wide = layout == OptionalHeaderLayout::kPe32Plus;
  const std::uint64_t width = wide ? 8 : 4;
  const std::uint64_t ordinal_flag =
      wide ? platform::IMAGE_ORDINAL_FLAG64 : std::uint64_t{platform::IMAGE_ORDINAL_FLAG32};
  // Both tables are walked in step, and only as far as both lie inside the file.
  const std::uint64_t entry_limit = std::min(EntriesInside(*lookup_offset, width, view_.Size()),
                                             EntriesInside(*address_offset, width, view_.Size()));

  std::uint64_t total = 0;
  std::uint64_t ordinals = 0;
  for (std::uint64_t index = 0; index < entry_limit;) {
    const std::uint64_t lookup_position = *lookup_offset + index * width;
    const std::uint64_t entry = wide ? view_.U64(lookup_position) : view_.U32(lookup_position);
    if (entry == 0) break;
    if ((entry & ordinal_flag) != 0) {
      // Ordinal imports write no line, so a run of them is counted in one step: descriptors that
      // share one long table then cost no more than the lines they add.
      const std::uint64_t run_end = OrdinalRunEnd(lookup_position, width, ordinal_flag);
      const std::uint64_t run = std::min((run_end - lookup_position) / width, entry_limit - index);
      ordinals += run;
      total += run;
      index += run;
      continue;
    }
    const std::uint64_t address_position = *address_offset + index * width;
    const std::optional<std::uint64_t> hint_name_offset =
        RvaToFileOffset(static_cast<std::uint32_t>(entry));
    const std::optional<platform::ByteView> name = NameAt(
        hint_name_offset ? std::optional<std::uint64_t>(*hint_name_offset + 2) : std::nullopt);
    // The address is the entry as stored: 64 bits of a PE32+ table print whole.
    const FormatArg address =
        wide ? FormatArg(view_.U64(address_position)) : FormatArg(view_.U32(address_position));
    const bool appended =
        name ? AppendLine(report_, u"TAG_START_TEXTfunc: %s (Address: %08X)TAG_END_TEXT\n",
                          ImportName(*name, name_text_).AsName(), address)
             : AppendLine(report_, u"TAG_START_TEXTfunc: NULL Name (Address: %08X)TAG_END_TEXT\n",
                          address);
    if (!appended) return false;
    ++total;
    ++index;
  }
  return AppendLine(report_, u"TAG_START_TEXT%d functions imported (%d ordinal)TAG_END_TEXT\n",
                    total, ordinals);
}

std::uint64_t ImportListWalker::OrdinalRunEnd(std::uint64_t position, std::uint64_t width,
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

std::optional<platform::ByteView> ImportListWalker::NameAt(
    std::optional<std::uint64_t> offset) const {
  if (!offset || !view_.Contains(*offset, 1)) return std::nullopt;
  // A name without a terminator ends at the end of the file. One longer than three bytes per
  // unit of the text cap cannot fit, so the search for its end need not go further.
  const std::uint64_t read_limit = 3 * std::uint64_t{report_.Cap()} + 4;
  return view_.Sub(*offset, view_.CStringLength(*offset, read_limit));
}

}  // namespace

void AppendImportList(ReportText& report, ErrorReporter& errors, platform::ByteView file) {
  ImportListWalker(report, errors, file).DumpDllList();
}

}  // namespace tarvil
