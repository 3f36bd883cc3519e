// The version library over the data-file loader: finding, copying and parsing the version block.
#include "platform/version_info.h"

#include <algorithm>
#include <optional>

#include "platform/resource_loader.h"

namespace platform {
namespace {

// Runs `use` on the bytes of the version resource of `path`, when it can be found whole.
template <typename Use>
bool WithVersionResource(std::u16string_view path, Use use) {
  LoadLibraryResult loaded = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!loaded.module) return false;
  const HRSRC resource = FindFirstResourceLanguage(*loaded.module, ResourceId::FromId(RT_VERSION),
                                                   ResourceId::FromId(VS_VERSION_INFO));
  const std::optional<ByteView> data = LoadResource(*loaded.module, resource);
  if (!data) return false;
  use(*data);
  return true;  // the module releases the file as it goes out of scope
}

}  // namespace

DWORD GetFileVersionInfoSizeW(std::u16string_view path, DWORD* handle) {
  if (handle != nullptr) *handle = 0;
  DWORD size = 0;
  WithVersionResource(path, [&size](ByteView data) { size = static_cast<DWORD>(data.Size()); });
  return size;
}

bool GetFileVersionInfoW(std::u16string_view path, DWORD /*handle*/, std::span<BYTE> data) {
  std::fill(data.begin(), data.end(), BYTE{0});
  return WithVersionResource(path, [data](ByteView resource) {
    resource.CopyOut(0, std::min<std::uint64_t>(resource.Size(), data.size()), data.data());
  });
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

bool VerQueryValueW(std::span<const BYTE> block, std::u16string_view sub_block, ByteView& value,
                    UINT& length) {
  value = ByteView();
  length = 0;
  if (sub_block != u"\\") return false;
  return QueryRootValue(ByteView(block.data(), block.size()), value, length);
}

}  // namespace platform
