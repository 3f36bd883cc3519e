// The system facts on Linux: the effective user, and file times through utimensat and stat.
#include "tests/support/system_facts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

namespace tarvil::test {

bool RunsAsRoot() { return ::geteuid() == 0; }

bool RunsUnderWine() { return false; }

bool SetFileTimes(const std::string& path, std::int64_t access, std::int64_t write) {
  const timespec times[2] = {{static_cast<time_t>(access), 0}, {static_cast<time_t>(write), 0}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

std::optional<std::int64_t> AccessTimeOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return static_cast<std::int64_t>(status.st_atim.tv_sec);
}

}  // namespace tarvil::test
