// <windows.h> for the Windows implementation, included after every project header.
//
// Its macros (ERROR_SUCCESS, FILE_ATTRIBUTE_READONLY, MB_OK, ...) have the names of the
// project's own constants in namespace platform, which is why no shared header may include it.
// A source of this folder includes its project headers first and this one last; from here on an
// unqualified ERROR_SUCCESS is Windows' macro, of the same value. Windows' own types and
// functions are spelled with a leading :: (::DWORD, ::FILETIME, ::MessageBoxW), ours without.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace platform::win32 {

// A program path as the W functions take it: the same UTF-16 units, zero-terminated.
inline std::wstring WidePath(std::u16string_view path) {
  return std::wstring(path.begin(), path.end());
}

// The handle a File holds.
inline HANDLE HandleOf(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

// The code of the last failure, as the platform layer returns codes.
inline std::uint32_t LastError() { return static_cast<std::uint32_t>(::GetLastError()); }

}  // namespace platform::win32
