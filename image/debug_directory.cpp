// Walking the debug directory and reading its CodeView records.
#include "image/debug_directory.h"

#include <algorithm>

#include "pe/pe_layout.h"
#include "pe/rva_conversion.h"

namespace tarvil {
namespace {

using platform::ByteView;
using platform::IMAGE_DEBUG_DIRECTORY;

// The path that starts at `offset` and may run to `end` (the end of the record or the file,
// whichever comes first), looked for no further than kPdbPathReadLimit bytes.
void ReadPdbPath(ByteView file, std::uint64_t offset, std::uint64_t end, bool record_ends_first,
                 CodeViewRecord& record) {
  const std::uint64_t room = end > offset ? end - offset : 0;
  const std::uint64_t searched = std::min(room, kPdbPathReadLimit);
  const std::uint64_t length = file.CStringLength(offset, searched);
  record.pdb_path = file.Sub(offset, length);
  if (length < searched) {
    record.pdb_path_end = PdbPathEnd::kTerminator;
  } else if (searched < room) {
    record.pdb_path_end = PdbPathEnd::kReadLimit;
  } else {
    record.pdb_path_end = record_ends_first ? PdbPathEnd::kRecordEnd : PdbPathEnd::kFileEnd;
  }
}

// The CodeView record of `entry`, or none (with its problem) when its fixed part is not there.
std::optional<CodeViewRecord> ReadCodeView(ByteView file, const DebugEntry& entry,
                                           DebugVisitor& visitor) {
  const std::uint64_t offset = entry.record.PointerToRawData;
  const std::uint64_t declared_end = offset + entry.record.SizeOfData;
  const bool record_ends_first = declared_end <= file.Size();
  const std::uint64_t end = std::min(declared_end, file.Size());
  const auto holds = [&](std::uint64_t length) { return offset <= end && length <= end - offset; };
  if (!holds(4)) {
    visitor.OnProblem({DebugProblemKind::kCodeViewTooShort, entry.index, offset});
    return std::nullopt;
  }
  CodeViewRecord record;
  record.offset = offset;
  record.signature = file.U32(offset);
  if (record.signature == platform::CV_SIGNATURE_RSDS) {
    if (!holds(sizeof(platform::CV_INFO_PDB70))) {
      visitor.OnProblem({DebugProblemKind::kCodeViewTooShort, entry.index, offset});
      return std::nullopt;
    }
    const auto pdb70 = file.Read<platform::CV_INFO_PDB70>(offset);
    record.format = CodeViewFormat::kRsds;
    record.guid = pdb70.Signature;
    record.age = pdb70.Age;
    ReadPdbPath(file, offset + sizeof pdb70, end, record_ends_first, record);
  } else if (record.signature == platform::CV_SIGNATURE_NB10) {
    if (!holds(sizeof(platform::CV_INFO_PDB20))) {
      visitor.OnProblem({DebugProblemKind::kCodeViewTooShort, entry.index, offset});
      return std::nullopt;
    }
    const auto pdb20 = file.Read<platform::CV_INFO_PDB20>(offset);
    record.format = CodeViewFormat::kNb10;
    record.nb10_offset = static_cast<platform::DWORD>(pdb20.CvHeader.Offset);
    record.pdb_time_stamp = pdb20.Signature;
    record.age = pdb20.Age;
    ReadPdbPath(file, offset + sizeof pdb20, end, record_ends_first, record);
  }
  return record;
}

}  // namespace

void ReadDebugDirectory(ByteView file, const platform::ImageFrame& frame, DebugVisitor& visitor) {
  const std::optional<platform::IMAGE_DATA_DIRECTORY> directory =
      platform::DeclaredDataDirectory(file, frame.headers, platform::IMAGE_DIRECTORY_ENTRY_DEBUG);
  if (!directory || directory->VirtualAddress == 0) return;

  DebugDirectoryFacts facts;
  facts.rva = directory->VirtualAddress;
  facts.size = directory->Size;
  facts.declared_entries = directory->Size / sizeof(IMAGE_DEBUG_DIRECTORY);
  const std::optional<std::uint64_t> offset =
      platform::LoaderSections(file, frame).LoaderRvaToFileOffset(directory->VirtualAddress);
  if (!offset) {
    visitor.OnDebugDirectory(facts);
    visitor.OnProblem({DebugProblemKind::kDirectoryNotMapped, 0, 0});
    visitor.OnDebugDirectoryEnd({});
    return;
  }
  facts.file_offset = *offset;
  visitor.OnDebugDirectory(facts);
  if (directory->Size % sizeof(IMAGE_DEBUG_DIRECTORY) != 0) {
    visitor.OnProblem({DebugProblemKind::kSizeNotMultiple, facts.declared_entries,
                       *offset + facts.declared_entries * sizeof(IMAGE_DEBUG_DIRECTORY)});
  }

  DebugDirectoryEnd end;
  const std::uint64_t walked = std::min(facts.declared_entries, kDebugEntryLimit);
  for (std::uint64_t index = 0; index < walked; ++index) {
    DebugEntry entry;
    entry.index = index;
    entry.offset = *offset + index * sizeof(IMAGE_DEBUG_DIRECTORY);
    if (!file.Contains(entry.offset, sizeof(IMAGE_DEBUG_DIRECTORY))) {
      visitor.OnProblem({DebugProblemKind::kEntryOutsideFile, index, entry.offset});
      break;
    }
    entry.record = file.Read<IMAGE_DEBUG_DIRECTORY>(entry.offset);
    const platform::DWORD data_size = entry.record.SizeOfData;
    if (data_size != 0 && !file.Contains(entry.record.PointerToRawData, data_size)) {
      visitor.OnProblem({DebugProblemKind::kDataOutsideFile, index, entry.record.PointerToRawData});
    }
    if (entry.record.Type == platform::IMAGE_DEBUG_TYPE_CODEVIEW && data_size != 0) {
      entry.codeview = ReadCodeView(file, entry, visitor);
    }
    if (entry.record.Type == platform::IMAGE_DEBUG_TYPE_REPRO) end.reproducible = true;
    ++end.entries_read;
    if (!visitor.OnDebugEntry(entry)) break;
  }
  if (end.entries_read == walked && walked < facts.declared_entries) {
    visitor.OnProblem(
        {DebugProblemKind::kEntryLimit, walked, *offset + walked * sizeof(IMAGE_DEBUG_DIRECTORY)});
  }
  visitor.OnDebugDirectoryEnd(end);
}

}  // namespace tarvil
