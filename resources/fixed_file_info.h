// The version walk: the fixed part of a file's version data, its string tables and its
// translations, as typed facts.
#pragma once

#include <cstdint>

#include "pe/pe_records.h"
#include "pe/version_info.h"
#include "platform/byte_view.h"

namespace tarvil {

// A text of the version data where it lies: its UTF-16LE units, and whether the end of its block
// cut it before its terminating zero (or, for a value, before the units wValueLength counts).
struct VersionUnits {
  platform::ByteView units;
  bool cut = false;
};

// One String of a StringTable: its key ("CompanyName") and its value. A key cut by its block's
// end leaves no room for a value: the value is empty and says cut too.
struct VersionString {
  VersionUnits key;
  VersionUnits value;
};

// Receives what the version data holds: first exactly one of the first three calls, then, in file
// order, the StringFileInfo and VarFileInfo blocks behind the root value: a StringFileInfo's
// tables, each followed by its strings, and the language and code page pairs of every
// "Translation" Var of a VarFileInfo. Blocks with other keys, and anything nested deeper, are
// passed over.
class VersionVisitor {
 public:
  VersionVisitor() = default;
  VersionVisitor(const VersionVisitor&) = delete;
  VersionVisitor& operator=(const VersionVisitor&) = delete;
  // The file has no version resource.
  virtual void OnNoVersionResource() = 0;
  // It has one, without a root value.
  virtual void OnNoFixedFileInfo() = 0;
  // The root value: the 52 bytes from its start, zero past the end of the version data.
  virtual void OnFixedFileInfo(const platform::VS_FIXEDFILEINFO& info) = 0;

  virtual void OnStringFileInfo() {}
  // A StringTable of the last StringFileInfo; its key is the language and code page as eight
  // hexadecimal digits ("040904b0") in a well-formed file.
  virtual void OnStringTable(const VersionUnits& /*key*/) {}
  // A String of the last StringTable.
  virtual void OnString(const VersionString& /*string*/) {}
  virtual void OnVarFileInfo() {}
  // One language and code page pair of a "Translation" Var of the last VarFileInfo.
  virtual void OnTranslation(platform::WORD /*language*/, platform::WORD /*code_page*/) {}

 protected:
  ~VersionVisitor() = default;
};

// Walks `block`, the version data of a file (none when it has no version resource): the root
// value as VerQueryValueW gives it, then the blocks inside the root's wLength. Every block lies
// inside its parent (a longer one is cut at the parent's end), a list of blocks ends at a block
// shorter than its own header (wLength below 6), and keys and values end in their block, so the
// walk reads each byte of the root a bounded number of times: at most 64 KiB, whatever the
// resource's size.
void ReadVersionInfo(const platform::VersionBlock* block, VersionVisitor& visitor);

}  // namespace tarvil
