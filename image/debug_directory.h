// The debug directory of an image: its entries and their CodeView records, read through its view.
#pragma once

#include <cstdint>
#include <optional>

#include "pe/pe_layout.h"
#include "pe/pe_records.h"
#include "platform/byte_view.h"

namespace tarvil {

// The reader walks at most this many entries: real images have a handful, and each entry may
// cost a path search of up to kPdbPathReadLimit bytes.
inline constexpr std::uint64_t kDebugEntryLimit = 1024;
// A program database path is looked for no further than this many bytes.
inline constexpr std::uint64_t kPdbPathReadLimit = 4096;

// Data directory entry 6 and where its RVA lies in the file.
struct DebugDirectoryFacts {
  platform::DWORD rva = 0;
  platform::DWORD size = 0;
  std::uint64_t file_offset = 0;
  std::uint64_t declared_entries = 0;  // Size / 28
};

enum class CodeViewFormat {
  kRsds,
  kNb10,
  kOther,
  kCount,  // not a value: how many there are, which the scan's names cover
};

// Why a program database path ends where it does.
enum class PdbPathEnd {
  kTerminator,  // a zero byte
  kRecordEnd,   // SizeOfData ends first: the record holds no terminator
  kFileEnd,     // the file ends first
  kReadLimit,   // kPdbPathReadLimit bytes without a terminator
  kCount,       // not a value: how many there are, which the scan's names cover
};

// The CodeView record at an entry's PointerToRawData, read within SizeOfData and the file.
struct CodeViewRecord {
  std::uint64_t offset = 0;
  platform::DWORD signature = 0;  // CvSignature as stored ("RSDS", "NB10", ...)
  CodeViewFormat format = CodeViewFormat::kOther;
  platform::GUID guid{};               // RSDS
  platform::DWORD pdb_time_stamp = 0;  // NB10: the program database's Signature
  platform::DWORD nb10_offset = 0;     // NB10: CvHeader.Offset as stored
  platform::DWORD age = 0;             // RSDS and NB10
  // RSDS and NB10: the path's bytes without the terminator, a view of the file valid during the
  // call, and why it ends there.
  platform::ByteView pdb_path;
  PdbPathEnd pdb_path_end = PdbPathEnd::kTerminator;
};

struct DebugEntry {
  std::uint64_t index = 0;
  std::uint64_t offset = 0;  // of the IMAGE_DEBUG_DIRECTORY record in the file
  platform::IMAGE_DEBUG_DIRECTORY record{};
  // A CODEVIEW entry whose record's fixed part lies within SizeOfData and the file.
  std::optional<CodeViewRecord> codeview;
};

enum class DebugProblemKind {
  kDirectoryNotMapped,  // no section holds the directory's RVA
  kSizeNotMultiple,     // Size is no multiple of 28: the bytes past the last whole entry
  kEntryOutsideFile,    // an entry lies (partly) past the end of the file: the walk ends
  kEntryLimit,          // more entries are declared than kDebugEntryLimit
  kDataOutsideFile,     // PointerToRawData + SizeOfData runs past the end of the file
  kCodeViewTooShort,    // a CODEVIEW record shorter than its fixed part, in SizeOfData or file
  kCount,               // not a value: how many there are, which the scan's names cover
};

// What could not be read: the kind, the entry (for the kinds of one entry) and the file offset
// the problem lies at (the entry's record, or the data it points at).
struct DebugProblem {
  DebugProblemKind kind;
  std::uint64_t index = 0;
  std::uint64_t offset = 0;
};

struct DebugDirectoryEnd {
  std::uint64_t entries_read = 0;
  // An IMAGE_DEBUG_TYPE_REPRO entry was read: the file header's TimeDateStamp (and the debug
  // entries') is then a hash of the image, not a time.
  bool reproducible = false;
};

// Receives the debug directory in file order: OnDebugDirectory, the entries (each one's problems
// before it), OnDebugDirectoryEnd.
class DebugVisitor {
 public:
  virtual void OnDebugDirectory(const DebugDirectoryFacts& facts) = 0;
  // False when the visitor wants no more (its cap): the walk ends there.
  [[nodiscard]] virtual bool OnDebugEntry(const DebugEntry& entry) = 0;
  virtual void OnProblem(const DebugProblem& problem) = 0;
  virtual void OnDebugDirectoryEnd(const DebugDirectoryEnd& end) = 0;

 protected:
  ~DebugVisitor() = default;
};

// Walks the debug directory of data directory entry 6 (its RVA converted by the loader's rule);
// each entry's data is read at its PointerToRawData, bounded by SizeOfData. Nothing is visited
// when the image declares no such entry or its VirtualAddress is zero.
void ReadDebugDirectory(platform::ByteView file, const platform::ImageFrame& frame,
                        DebugVisitor& visitor);

}  // namespace tarvil
