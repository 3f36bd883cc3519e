// Named streams and creation times through CreateFileW, WriteFile and SetFileTime.
#include "tests/support/win32/windows_files.h"

#include "tests/support/temp_dir.h"

// Last: its macros would rename the project's own constants in the headers above.
#include <windows.h>

namespace tarvil::test {
namespace {

std::wstring Wide(const std::string& path) {
  const std::u16string text = WidePath(path);
  return std::wstring(text.begin(), text.end());
}

}  // namespace

bool WriteWhole(const std::string& path, const std::string& bytes) {
  const HANDLE file = ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool whole =
      ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
      written == bytes.size();
  ::CloseHandle(file);
  return whole;
}

bool SetCreationTime(const std::string& path, std::uint64_t ticks) {
  const HANDLE file = ::CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const FILETIME creation{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  const bool set = ::SetFileTime(file, &creation, nullptr, nullptr) != 0;
  ::CloseHandle(file);
  return set;
}

}  // namespace tarvil::test
