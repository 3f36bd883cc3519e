// Alternate data streams on Windows: the backup privilege, and the records of BackupRead.
#include "platform/backup_streams.h"

#include "platform/backup_sequence.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

// The sequence of one open file; the context BackupRead keeps is released when it goes.
class FileBackupSequence final : public BackupSequence {
 public:
  explicit FileBackupSequence(HANDLE file) : file_(file) {}
  FileBackupSequence(const FileBackupSequence&) = delete;
  FileBackupSequence& operator=(const FileBackupSequence&) = delete;
  ~FileBackupSequence() {
    if (context_ == nullptr) return;
    ::DWORD ignored = 0;
    std::uint8_t byte = 0;
    (void)::BackupRead(file_, &byte, 0, &ignored, TRUE, FALSE, &context_);
  }

  std::size_t Read(std::uint8_t* buffer, std::size_t size) override {
    ::DWORD got = 0;
    if (!::BackupRead(file_, buffer, static_cast<::DWORD>(size), &got, FALSE, FALSE, &context_)) {
      return 0;
    }
    return got;
  }

  bool Skip(std::uint64_t size) override {
    ::DWORD low = 0;
    ::DWORD high = 0;
    return ::BackupSeek(file_, static_cast<::DWORD>(size), static_cast<::DWORD>(size >> 32), &low,
                        &high, &context_) != 0;
  }

 private:
  HANDLE file_;
  void* context_ = nullptr;
};

}  // namespace

DWORD EnableBackupPrivilege(PrivilegeStep& failed) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ALL_ACCESS, &token)) {
    failed = PrivilegeStep::kOpenProcessToken;
    return win32::LastError();
  }
  DWORD result = ERROR_SUCCESS;
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!::LookupPrivilegeValueW(nullptr, L"SeBackupPrivilege", &privileges.Privileges[0].Luid)) {
    failed = PrivilegeStep::kLookupPrivilege;
    result = win32::LastError();
  } else if (!::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr)) {
    failed = PrivilegeStep::kAdjustPrivilege;
    result = win32::LastError();
  }
  // Success with ERROR_NOT_ALL_ASSIGNED: the account does not hold the privilege.
  (void)::CloseHandle(token);
  return result;
}

DWORD OpenForBackup(std::u16string_view path, File& file) {
  file = File();
  const HANDLE handle = ::CreateFileW(win32::WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return win32::LastError();
  file = File::FromNative(reinterpret_cast<std::intptr_t>(handle));
  return ERROR_SUCCESS;
}

DWORD ReadStreamRecords(const File& file, std::vector<StreamRecord>& records) {
  FileBackupSequence sequence(win32::HandleOf(file.Native()));
  ReadBackupRecords(sequence, records);
  return ERROR_SUCCESS;
}

}  // namespace platform
