// The export directory walk: the record, the three tables it points to, and each export.
#include "image/export_directory.h"

#include <algorithm>

#include "image/directory_access.h"
#include "image/export_name_index.h"

namespace tarvil {
namespace {

using platform::ByteView;
using platform::LoaderSections;

// Where one of the three tables lies and how many of its entries are read.
struct TableExtent {
  std::uint64_t offset = 0;
  std::uint32_t count = 0;
};

// Finds a table of `declared` entries of `width` bytes at `rva`, reporting what cuts it short.
TableExtent FindTable(ByteView file, const LoaderSections& sections, ExportTable table,
                      platform::DWORD rva, std::uint64_t declared, std::uint64_t width,
                      std::uint32_t limit, ExportVisitor& visitor) {
  if (declared == 0) return {};
  const std::optional<std::uint64_t> offset = sections.LoadedImageRvaToFileOffset(rva);
  ExportProblem problem{.table = table, .rva = rva, .offset = offset, .declared = declared};
  if (!offset) {
    problem.kind = ExportProblemKind::kNotInSection;
    visitor.OnProblem(problem);
    return {};
  }
  const std::uint64_t in_file = EntriesInFile(file, *offset, width);
  const std::uint64_t wanted = std::min<std::uint64_t>(declared, limit);
  const auto count = static_cast<std::uint32_t>(std::min(wanted, in_file));
  if (count < declared) {
    problem.kind =
        count < wanted ? ExportProblemKind::kPastEndOfFile : ExportProblemKind::kPastLimit;
    problem.read = count;
    visitor.OnProblem(problem);
  }
  return {*offset, count};
}

}  // namespace

ExportName ExportNames::operator[](std::size_t index) const {
  ExportName name;
  name.position = positions_[index];
  name.rva = file_.U32(name_table_ + 4 * std::uint64_t{name.position});
  name.name = StringAt(file_, sections_->LoadedImageRvaToFileOffset(name.rva), read_limit_);
  return name;
}

void ReadExportDirectory(ByteView file, const platform::ImageFrame& frame, ExportVisitor& visitor) {
  const platform::PeHeaders& headers = frame.headers;
  const std::optional<platform::IMAGE_DATA_DIRECTORY> directory =
      LoaderDataDirectory(file, headers, platform::IMAGE_DIRECTORY_ENTRY_EXPORT);
  if (!directory) return;
  const LoaderSections sections(file, frame);
  const std::uint64_t read_limit = visitor.NameReadLimit();

  const DirectoryRecord place = FindDirectoryRecord(file, sections, directory->VirtualAddress,
                                                    sizeof(platform::IMAGE_EXPORT_DIRECTORY));
  if (!place.whole) {
    visitor.OnProblem({.kind = place.offset ? ExportProblemKind::kPastEndOfFile
                                            : ExportProblemKind::kNotInSection,
                       .table = ExportTable::kDirectory,
                       .rva = directory->VirtualAddress,
                       .offset = place.offset,
                       .declared = 1});
    return;
  }
  ExportDirectoryFacts facts;
  facts.directory = *directory;
  facts.offset = *place.offset;
  facts.record = file.Read<platform::IMAGE_EXPORT_DIRECTORY>(*place.offset);
  facts.dll_name =
      StringAt(file, sections.LoadedImageRvaToFileOffset(facts.record.Name), read_limit);
  visitor.OnExportDirectory(facts);
  const platform::IMAGE_EXPORT_DIRECTORY& record = facts.record;

  const TableExtent functions =
      FindTable(file, sections, ExportTable::kAddressTable, record.AddressOfFunctions,
                record.NumberOfFunctions, 4, kExportAddressLimit, visitor);
  const TableExtent names =
      FindTable(file, sections, ExportTable::kNamePointerTable, record.AddressOfNames,
                record.NumberOfNames, 4, kExportNameLimit, visitor);
  const TableExtent ordinals =
      FindTable(file, sections, ExportTable::kOrdinalTable, record.AddressOfNameOrdinals,
                record.NumberOfNames, 2, kExportNameLimit, visitor);
  // A name needs both its pointer and its ordinal.
  const std::uint32_t name_count = std::min(names.count, ordinals.count);
  const ExportNameIndex index(file, ordinals.offset, name_count, functions.count);
  if (index.PastTableCount() > 0) {
    visitor.OnProblem({.kind = ExportProblemKind::kPastAddressTable,
                       .table = ExportTable::kOrdinalTable,
                       .rva = record.AddressOfNameOrdinals,
                       .offset = ordinals.offset,
                       .declared = record.NumberOfNames,
                       .read = index.PastTableCount(),
                       .first = *index.FirstPastTable()});
  }

  // The range is summed in 64 bits: one that would wrap past 4 GiB still ends above its start.
  const std::uint64_t directory_end = std::uint64_t{directory->VirtualAddress} + directory->Size;
  for (std::uint32_t entry = 0; entry < functions.count; ++entry) {
    const platform::DWORD rva = file.U32(functions.offset + 4 * std::uint64_t{entry});
    const std::span<const std::uint32_t> positions = index.NamesOf(entry);
    if (rva == 0 && positions.empty()) continue;
    const bool forwarded = directory->VirtualAddress <= rva && rva < directory_end;
    const ExportedFunction function{
        entry,
        std::uint64_t{record.Base} + entry,
        rva,
        forwarded,
        forwarded ? StringAt(file, sections.LoadedImageRvaToFileOffset(rva), read_limit)
                  : std::nullopt,
        ExportNames(file, sections, names.offset, positions, read_limit)};
    if (!visitor.OnExport(function)) return;
  }
}

}  // namespace tarvil
