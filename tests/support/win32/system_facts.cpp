// The system facts on Windows: no superuser, and file times through SetFileTime and
// GetFileAttributesExW.
#include "tests/support/system_facts.h"

#include "tests/support/temp_dir.h"

// Last: its macros would rename the project's own constants in the headers above.
#include <windows.h>

namespace tarvil::test {
namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kTicksTo1970 = 116'444'736'000'000'000;
constexpr std::int64_t kTicksPerSecond = 10'000'000;

FILETIME FromUnix(std::int64_t seconds) {
  const auto ticks = static_cast<std::uint64_t>(seconds * kTicksPerSecond + kTicksTo1970);
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

std::wstring Wide(const std::string& path) {
  const std::u16string text = WidePath(path);
  return std::wstring(text.begin(), text.end());
}

}  // namespace

bool RunsAsRoot() { return false; }

// Wine's own ntdll exports its version; Windows' does not.
bool RunsUnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool SetFileTimes(const std::string& path, std::int64_t access, std::int64_t write) {
  const HANDLE file =
      ::CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const FILETIME access_time = FromUnix(access);
  const FILETIME write_time = FromUnix(write);
  const bool set = ::SetFileTime(file, nullptr, &access_time, &write_time) != 0;
  ::CloseHandle(file);
  return set;
}

std::optional<std::int64_t> AccessTimeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) {
    return std::nullopt;
  }
  const std::int64_t ticks = static_cast<std::int64_t>(
      static_cast<std::uint64_t>(data.ftLastAccessTime.dwHighDateTime) << 32 |
      data.ftLastAccessTime.dwLowDateTime);
  return (ticks - kTicksTo1970) / kTicksPerSecond;
}

}  // namespace tarvil::test
