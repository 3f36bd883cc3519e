// Alternate data streams on Linux: the "user." extended attributes, by flistxattr and fgetxattr.
#include "platform/backup_streams.h"

#include <sys/xattr.h>

#include <cerrno>
#include <string_view>

#include "platform/code_page.h"

namespace platform {
namespace {

constexpr std::string_view kStreamNamespace = "user.";

// The list may change between the size query and the read; a few attempts settle any race,
// and a file whose list keeps growing is taken as having none rather than looping.
constexpr int kListAttempts = 8;

// The zero-separated names of every extended attribute of the file; empty when there are none
// or they cannot be listed.
std::string ListAttributeNames(const File& file) {
  std::string names;
  for (int attempt = 0; attempt < kListAttempts; ++attempt) {
    const ssize_t size = ::flistxattr(static_cast<int>(file.Native()), nullptr, 0);
    if (size <= 0) return {};  // none, or not supported on this file system
    names.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::flistxattr(static_cast<int>(file.Native()), names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return names;
    }
    if (errno != ERANGE) return {};
  }
  return {};
}

}  // namespace

DWORD EnableBackupPrivilege(PrivilegeStep& /*failed*/) { return ERROR_SUCCESS; }

DWORD OpenForBackup(std::u16string_view path, File& file) {
  return OpenExistingForReading(path, file);
}

DWORD ReadStreamRecords(const File& file, std::vector<StreamRecord>& records) {
  records.clear();
  const std::string names = ListAttributeNames(file);
  std::size_t start = 0;
  while (start < names.size()) {
    std::size_t end = names.find('\0', start);
    if (end == std::string::npos) end = names.size();
    const std::string name = names.substr(start, end - start);
    start = end + 1;
    if (!name.starts_with(kStreamNamespace)) continue;
    // The size query reads no value; an attribute removed since the listing is left out.
    const ssize_t size = ::fgetxattr(static_cast<int>(file.Native()), name.c_str(), nullptr, 0);
    if (size < 0) continue;
    records.push_back(StreamRecord{
        MultiByteToWideChar(CP_ACP, std::string_view(name).substr(kStreamNamespace.size())),
        static_cast<std::uint64_t>(size)});
  }
  return ERROR_SUCCESS;
}

}  // namespace platform
