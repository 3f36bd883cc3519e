// ImportDumper: the DOS and PE signatures and the imported DLLs with their functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/ordinal_runs.h"
#include "job/error_reporter.h"
#include "job/report_text.h"
#include "platform/byte_view.h"
#include "platform/file_mapping.h"
#include "platform/pe_layout.h"
#include "platform/pe_records.h"

namespace tarvil {

class ImportDumper {
 public:
  explicit ImportDumper(std::size_t text_cap = kReportTextCap) : report_(text_cap) {}
  // Sends the text held so far, and all text written later, to `sink`.
  void StreamTo(TextSink& sink) { report_.StreamTo(sink); }
  // Copies the path; a null path is refused with "Input file cant be empty.".
  bool Open(const char16_t* path);
  // Writes the import text; returns the part of it still held (all of it unless streamed), which
  // is empty when the file could not be mapped.
  std::u16string_view Dump();

 private:
  // A stretch of RVAs [start, next segment's start) and the section that converts them: the first
  // section in table order whose range covers them, or kNoSection.
  struct RvaSegment {
    std::uint32_t start;
    std::uint32_t section;
  };
  static constexpr std::uint32_t kNoSection = 0xFFFFFFFFu;

  // Opens the file and maps a read-only view of it into the members; false after a message.
  bool MapFile();
  void DumpDllList();
  // Appends the function lines and the count line of one DLL; false once the text is cut.
  bool DumpFunctions(platform::IMAGE_IMPORT_DESCRIPTOR descriptor,
                     platform::OptionalHeaderLayout layout);
  // The file offset of `rva`: the first section with VirtualAddress <= rva < VirtualAddress +
  // VirtualSize (the sum taken in 32 bits) gives rva - VirtualAddress + PointerToRawData.
  [[nodiscard]] std::optional<std::uint64_t> RvaToFileOffset(std::uint32_t rva) const;
  void ReadSectionTable(std::uint64_t nt_offset);
  // The bytes of the zero-terminated 8-bit name at `offset`, read where they lie; none when no
  // byte of it is in the file.
  [[nodiscard]] std::optional<platform::ByteView> NameAt(std::optional<std::uint64_t> offset) const;
  // The end of the run of by-ordinal lookup entries that holds the one at `position`.
  std::uint64_t OrdinalRunEnd(std::uint64_t position, std::uint64_t width,
                              std::uint64_t ordinal_flag);

  std::u16string path_;
  ReportText report_;
  ErrorReporter errors_;
  // Declared in acquisition order, so they are released view first, then mapping, then file.
  platform::UniqueFd file_;
  std::optional<platform::FileMapping> mapping_;
  platform::ByteView view_;

  // Working storage of one dump: the section table as read once (at most 65535 entries), its RVA
  // segments, and the long runs of by-ordinal lookup entries already walked, by position modulo
  // the entry width.
  std::vector<platform::IMAGE_SECTION_HEADER> sections_;
  std::vector<RvaSegment> segments_;
  std::array<OrdinalRuns, 8> ordinal_runs_;
};

}  // namespace tarvil
