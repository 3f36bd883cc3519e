// The version library: the size and the bytes of a file's version resource, and its root value.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "pe/pe_records.h"
#include "pe/resource_loader.h"
#include "platform/byte_view.h"
#include "platform/win_types.h"

namespace platform {

// The version resource is type 16, name 1, in the first language that the file stores.
inline constexpr WORD RT_VERSION = 16;
inline constexpr WORD VS_VERSION_INFO = 1;

// The version data that GetFileVersionInfoW hands out: the file stays loaded as a data file and
// the data is read where it lies, so a resource that claims most of a huge file costs nothing
// to "copy". Empty until filled, and after a failed fill.
class VersionBlock {
 public:
  VersionBlock() = default;
  // The data `data` of the file that `module` keeps loaded.
  VersionBlock(DataFileModule module, ByteView data) : module_(std::move(module)), data_(data) {}
  // Version data already in memory, which the caller keeps alive (tests and fuzzing).
  [[nodiscard]] static VersionBlock FromView(ByteView data);

  [[nodiscard]] ByteView Data() const { return data_; }

 private:
  std::optional<DataFileModule> module_;
  ByteView data_;
};

// The version resource of `module` (type 16, name 1, first language), when it lies wholly in the
// file: the lookup of the two calls below, and of whoever has the module already.
[[nodiscard]] std::optional<ByteView> FindVersionResource(const DataFileModule& module);

// The size in bytes of the file's version resource; 0 when there is none, when the file cannot
// be read or is not a PE image, or when the resource's data does not lie wholly inside the file.
// `handle` is reserved: it is set to 0 when given.
[[nodiscard]] DWORD GetFileVersionInfoSizeW(std::u16string_view path, DWORD* handle);

// Fills `block` with the first `length` bytes of the version resource (all of it when it is
// shorter). False, leaving the block empty, when the resource cannot be found any more (the
// file changed in between).
bool GetFileVersionInfoW(std::u16string_view path, DWORD handle, DWORD length, VersionBlock& block);

// The value of a block of the version data. Only the root block "\\" is known: its value follows
// the VS_VERSIONINFO header (wLength, wValueLength, wType), the zero-terminated key and the
// padding to a multiple of 4. False when wValueLength is 0 or the value does not lie wholly inside
// the data. `value` then reaches from the value to the end of the data, so that a record read
// from it shows the bytes behind a short value and reads zero past the end of the data.
bool VerQueryValueW(const VersionBlock& block, std::u16string_view sub_block, ByteView& value,
                    UINT& length);

// The root value of version data that is already in a view; what VerQueryValueW reads.
bool QueryRootValue(ByteView data, ByteView& value, UINT& length);

}  // namespace platform
