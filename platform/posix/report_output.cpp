// Report output on Linux: buffered writes to descriptor 1, and a new file renamed into place.
#include "platform/report_output.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "platform/posix/errno_codes.h"
#include "platform/posix/whole_writes.h"

namespace platform {
namespace {

constexpr int kTemporaryNameAttempts = 64;

// A name no other run picks: 64 random bits, or, without a random source, the time and the
// process. O_EXCL turns any collision into a retry, never into a shared file.
std::string TemporaryName(int attempt) {
  std::uint64_t tag = 0;
  if (::getrandom(&tag, sizeof tag, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof tag)) {
    tag = static_cast<std::uint64_t>(::time(nullptr)) * 1000003u +
          static_cast<std::uint64_t>(::getpid()) * 7919u + static_cast<std::uint64_t>(attempt);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = ".tarvil-";
  for (int shift = 60; shift >= 0; shift -= 4) name.push_back(kHex[(tag >> shift) & 0xFu]);
  return name + ".tmp";
}

}  // namespace

DWORD StandardOutput::WriteToStandardOutput(std::string_view bytes) {
  return WriteWhole(STDOUT_FILENO, bytes.data(), bytes.size());
}

DWORD StandardOutput::Write(std::u16string_view text) { return Buffer(text); }

void ReplacingFile::Discard() {
  file_ = File();
  if (!temporary_path_.empty()) {
    (void)::unlink(WideCharToMultiByte(CP_ACP, temporary_path_).c_str());
  }
  temporary_path_.clear();
}

DWORD ReplacingFile::Create(std::u16string_view name, std::optional<ReplacingFile>& file) {
  file.reset();
  const std::string final_path = WideCharToMultiByte(CP_ACP, name);
  const std::size_t slash = final_path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : final_path.substr(0, slash + 1);
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    // The temporary name is short and fixed in form, so that a final name at the length limit
    // of the file system still gets its own error from the rename, not from here.
    std::string temporary_path = directory + TemporaryName(attempt);
    const int fd = ::open(temporary_path.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      file = ReplacingFile(File::FromNative(fd), ImageNameToPath(temporary_path),
                           std::u16string(name));
      return ERROR_SUCCESS;
    }
    if (errno != EEXIST) return ErrorFromPathErrno(errno, temporary_path);
  }
  return ERROR_FILE_EXISTS;
}

DWORD ReplacingFile::Write(const void* bytes, std::size_t length) {
  return WriteWhole(static_cast<int>(file_.Native()), bytes, length);
}

DWORD ReplacingFile::Commit() {
  // close can be the first to report a failed write (a full disk on a network file system).
  if (const DWORD error = file_.Close(); error != ERROR_SUCCESS) {
    Discard();
    return error;
  }
  const std::string final_path = WideCharToMultiByte(CP_ACP, final_path_);
  if (::rename(WideCharToMultiByte(CP_ACP, temporary_path_).c_str(), final_path.c_str()) != 0) {
    const DWORD error = ErrorFromPathErrno(errno, final_path);
    Discard();
    return error;
  }
  temporary_path_.clear();
  return ERROR_SUCCESS;
}

}  // namespace platform
