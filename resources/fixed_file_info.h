// The version walk: the fixed part of a file's version data, as a typed fact.
#pragma once

#include "pe/pe_records.h"
#include "pe/version_info.h"

namespace tarvil {

// Receives what the version data holds: exactly one of the three calls.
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

 protected:
  ~VersionVisitor() = default;
};

// Reads the root value of `block`, the version data of a file (none when it has no version
// resource), as VerQueryValueW gives it.
void ReadFixedFileInfo(const platform::VersionBlock* block, VersionVisitor& visitor);

}  // namespace tarvil
