// Files on Windows: handles, CreateFileW, temporary files, positioned and sequential reads, whole
// and positioned writes.
#include "platform/files.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/file_mapping.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

using win32::HandleOf;
using win32::LastError;
using win32::WidePath;

HANDLE Handle(const File& file) { return HandleOf(file.Native()); }

// ReadFile and WriteFile take 32-bit counts.
constexpr std::size_t kLargestTransfer = std::size_t{1} << 30;

}  // namespace

DWORD File::Close() {
  if (handle_ == kNone) return ERROR_SUCCESS;
  const HANDLE handle = HandleOf(handle_);
  handle_ = kNone;
  return ::CloseHandle(handle) ? ERROR_SUCCESS : LastError();
}

DWORD OpenExistingForReading(std::u16string_view path, File& file) {
  file = File();
  const HANDLE handle = ::CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  File opened = File::FromNative(reinterpret_cast<std::intptr_t>(handle));
  // A pipe, a console or a device is refused like a directory, so that no reader waits on it or
  // reads it without end.
  if (::GetFileType(handle) != FILE_TYPE_DISK) return ERROR_ACCESS_DENIED;
  file = std::move(opened);
  return ERROR_SUCCESS;
}

DWORD OpenExistingForReading(std::u16string_view path, File& file, std::int64_t& size) {
  if (const DWORD error = OpenExistingForReading(path, file); error != ERROR_SUCCESS) return error;
  if (GetFileSizeEx(file, size) != ERROR_SUCCESS) size = -1;
  return ERROR_SUCCESS;
}

DWORD OpenStreamForReading(std::u16string_view path, File& file) {
  file = File();
  const HANDLE handle =
      ::CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  file = File::FromNative(reinterpret_cast<std::intptr_t>(handle));
  return ERROR_SUCCESS;
}

DWORD CreateTemporaryFile(File& file) {
  file = File();
  wchar_t folder[MAX_PATH + 1] = {};
  const ::DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return length == 0 ? LastError() : ERROR_BUFFER_OVERFLOW;
  static constexpr wchar_t kHex[] = L"0123456789abcdef";
  for (int attempt = 0; attempt < 64; ++attempt) {
    LARGE_INTEGER counter{};
    (void)::QueryPerformanceCounter(&counter);
    const std::uint64_t tag = static_cast<std::uint64_t>(counter.QuadPart) * 1000003u +
                              static_cast<std::uint64_t>(::GetCurrentProcessId()) * 7919u +
                              static_cast<std::uint64_t>(::GetCurrentThreadId()) * 131u +
                              static_cast<std::uint64_t>(attempt);
    std::wstring name = std::wstring(folder) + L".tarvil-scan-";
    for (int shift = 60; shift >= 0; shift -= 4) name.push_back(kHex[(tag >> shift) & 0xFu]);
    name += L".tmp";
    // CREATE_NEW never opens what is already there; the file goes when its handle is closed.
    const HANDLE handle =
        ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      file = File::FromNative(reinterpret_cast<std::intptr_t>(handle));
      return ERROR_SUCCESS;
    }
    const DWORD error = LastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return error;
  }
  return ERROR_FILE_EXISTS;
}

DWORD CreateAlways(std::u16string_view path, File& file) {
  file = File();
  const HANDLE handle = ::CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  file = File::FromNative(reinterpret_cast<std::intptr_t>(handle));
  return ERROR_SUCCESS;
}

DWORD WriteAll(const File& file, const void* bytes, std::uint64_t length) {
  const auto* next = static_cast<const char*>(bytes);
  while (length > 0) {
    const auto count = static_cast<::DWORD>(std::min<std::uint64_t>(length, kLargestTransfer));
    ::DWORD written = 0;
    if (!::WriteFile(Handle(file), next, count, &written, nullptr)) return LastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    next += written;
    length -= written;
  }
  return ERROR_SUCCESS;
}

DWORD WriteAt(const File& file, std::uint64_t offset, const void* bytes, std::size_t length) {
  const auto* next = static_cast<const char*>(bytes);
  while (length > 0) {
    // The offset travels in the OVERLAPPED record, as for ReadAt.
    OVERLAPPED at{};
    at.Offset = static_cast<::DWORD>(offset);
    at.OffsetHigh = static_cast<::DWORD>(offset >> 32);
    const auto count = static_cast<::DWORD>(std::min(length, kLargestTransfer));
    ::DWORD written = 0;
    if (!::WriteFile(Handle(file), next, count, &written, &at)) return LastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    next += written;
    length -= written;
    offset += written;
  }
  return ERROR_SUCCESS;
}

DWORD GetFileSizeEx(const File& file, std::int64_t& size) {
  LARGE_INTEGER value{};
  if (!::GetFileSizeEx(Handle(file), &value)) return LastError();
  size = value.QuadPart;
  return ERROR_SUCCESS;
}

DWORD ReadAt(const File& file, std::uint64_t offset, std::uint8_t* buffer, std::size_t size,
             std::size_t& read) {
  read = 0;
  while (read < size) {
    // The offset travels in the OVERLAPPED record; the handle's own position is not used.
    OVERLAPPED at{};
    at.Offset = static_cast<::DWORD>(offset + read);
    at.OffsetHigh = static_cast<::DWORD>((offset + read) >> 32);
    const auto count = static_cast<::DWORD>(std::min(size - read, kLargestTransfer));
    ::DWORD got = 0;
    if (!::ReadFile(Handle(file), buffer + read, count, &got, &at)) {
      const DWORD error = LastError();
      if (error == ERROR_HANDLE_EOF) break;
      return error;
    }
    if (got == 0) break;  // the end of the file
    read += got;
  }
  return ERROR_SUCCESS;
}

DWORD ReadSome(const File& file, std::uint8_t* buffer, std::size_t size, std::size_t& read) {
  read = 0;
  ::DWORD got = 0;
  if (!::ReadFile(Handle(file), buffer, static_cast<::DWORD>(std::min(size, kLargestTransfer)),
                  &got, nullptr)) {
    const DWORD error = LastError();
    return error == ERROR_HANDLE_EOF ? ERROR_SUCCESS : error;
  }
  read = got;
  return ERROR_SUCCESS;
}

DWORD DuplicateFile(const File& file, File& copy) {
  copy = File();
  HANDLE duplicate = nullptr;
  const HANDLE process = ::GetCurrentProcess();
  if (!::DuplicateHandle(process, Handle(file), process, &duplicate, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    return LastError();
  }
  copy = File::FromNative(reinterpret_cast<std::intptr_t>(duplicate));
  return ERROR_SUCCESS;
}

void AdviseSequential(const File& /*file*/) {
  // Windows reads ahead on its own when a handle is read front to back.
}

}  // namespace platform
