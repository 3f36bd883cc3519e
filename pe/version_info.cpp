// The version library over the data-file loader: finding the version data and parsing its root.
#include "pe/version_info.h"

#include <algorithm>

namespace platform {

std::optional<ByteView> FindVersionResource(const DataFileModule& module) {
  const HRSRC resource = FindFirstResourceLanguage(module, ResourceId::FromId(RT_VERSION),
                                                   ResourceId::FromId(VS_VERSION_INFO));
  return LoadResource(module, resource);
}

VersionBlock VersionBlock::FromView(ByteView data) {
  VersionBlock block;
  block.data_ = data;
  return block;
}

DWORD GetFileVersionInfoSizeW(std::u16string_view path, DWORD* handle) {
  if (handle != nullptr) *handle = 0;
  std::optional<DataFileModule> module;
  if (LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE, module) != ERROR_SUCCESS) return 0;
  const std::optional<ByteView> data = FindVersionResource(*module);
  return data ? static_cast<DWORD>(data->Size()) : 0;  // the module releases the file here
}

bool GetFileVersionInfoW(std::u16string_view path, DWORD /*handle*/, DWORD length,
                         VersionBlock& block) {
  block = VersionBlock();
  std::optional<DataFileModule> module;
  if (LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE, module) != ERROR_SUCCESS)
    return false;
  const std::optional<ByteView> data = FindVersionResource(*module);
  if (!data) return false;
  // The view reads through the module's heap-held cache, so moving the module keeps it valid.
  block =
      VersionBlock(std::move(*module), data->Sub(0, std::min<std::uint64_t>(data->Size(), length)));
  return true;
}

bool QueryRootValue(ByteView data, ByteView& value, UINT& length) {
  value = ByteView();
  length = 0;
  constexpr std::uint64_t kKeyOffset = 6;  // behind wLength, wValueLength and wType
  const std::uint64_t value_length = data.U16(2);
  std::uint64_t key_end = kKeyOffset;
  while (true) {
    if (!data.Contains(key_end, 2)) return false;  // the key runs past the data
    if (data.U16(key_end) == 0) break;
    key_end += 2;
  }
  const std::uint64_t value_offset = (key_end + 2 + 3) / 4 * 4;
  if (value_length == 0 || !data.Contains(value_offset, value_length)) return false;
  value = data.Sub(value_offset, data.Size() - value_offset);
  length = static_cast<UINT>(value_length);
  return true;
}

bool VerQueryValueW(const VersionBlock& block, std::u16string_view sub_block, ByteView& value,
                    UINT& length) {
  value = ByteView();
  length = 0;
  if (sub_block != u"\\") return false;
  return QueryRootValue(block.Data(), value, length);
}

}  // namespace platform
