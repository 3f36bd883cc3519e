// Report output on Windows: UTF-16 to a console through WriteConsoleW, UTF-8 in binary to
// anything else, and a new file moved into place with MoveFileExW.
#include "platform/report_output.h"

#include <cstdint>

#include "platform/win32/console_handles.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

constexpr int kTemporaryNameAttempts = 64;

// A name no other run picks: the process, the clock and the attempt. CREATE_NEW turns any
// collision into a retry, never into a shared file.
std::u16string TemporaryName(int attempt) {
  LARGE_INTEGER counter{};
  (void)::QueryPerformanceCounter(&counter);
  const std::uint64_t tag = static_cast<std::uint64_t>(counter.QuadPart) * 1000003u +
                            static_cast<std::uint64_t>(::GetCurrentProcessId()) * 7919u +
                            static_cast<std::uint64_t>(attempt);
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string name = u".tarvil-";
  for (int shift = 60; shift >= 0; shift -= 4) name.push_back(kHex[(tag >> shift) & 0xFu]);
  return name + u".tmp";
}

}  // namespace

DWORD StandardOutput::WriteToStandardOutput(std::string_view bytes) {
  return win32::WriteBytes(win32::StandardStream::kOutput, bytes);
}

DWORD StandardOutput::Write(std::u16string_view text) {
  if (Failed()) return error_;
  // A console shows UTF-16 as it is; only its line may be cut into pieces.
  if (destination_ == nullptr && win32::IsConsole(win32::StandardStream::kOutput)) {
    error_ = win32::WriteConsoleText(win32::StandardStream::kOutput, text);
    return error_;
  }
  return Buffer(text);
}

void ReplacingFile::Discard() {
  file_ = File();
  if (!temporary_path_.empty()) (void)::DeleteFileW(win32::WidePath(temporary_path_).c_str());
  temporary_path_.clear();
}

DWORD ReplacingFile::Create(std::u16string_view name, std::optional<ReplacingFile>& file) {
  file.reset();
  const std::size_t separator = name.find_last_of(u"\\/");
  const std::u16string directory(
      separator == std::u16string_view::npos ? u"" : name.substr(0, separator + 1));
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    std::u16string temporary_path = directory + TemporaryName(attempt);
    // CREATE_NEW never opens what is already there, a planted link included.
    const HANDLE handle = ::CreateFileW(win32::WidePath(temporary_path).c_str(), GENERIC_WRITE, 0,
                                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      file = ReplacingFile(File::FromNative(reinterpret_cast<std::intptr_t>(handle)),
                           std::move(temporary_path), std::u16string(name));
      return ERROR_SUCCESS;
    }
    const DWORD error = win32::LastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return error;
  }
  return ERROR_FILE_EXISTS;
}

DWORD ReplacingFile::Write(const void* bytes, std::size_t length) {
  return WriteAll(file_, bytes, length);
}

DWORD ReplacingFile::Commit() {
  if (const DWORD error = file_.Close(); error != ERROR_SUCCESS) {
    Discard();
    return error;
  }
  // The name is replaced as a directory entry: a link standing there is replaced, not followed.
  if (!::MoveFileExW(win32::WidePath(temporary_path_).c_str(), win32::WidePath(final_path_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = win32::LastError();
    Discard();
    return error;
  }
  temporary_path_.clear();
  return ERROR_SUCCESS;
}

}  // namespace platform
