// The progress line of a batch on a terminal: files done of the total, the speed, the time left,
// redrawn in place and cleared at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvil {

struct ProgressFacts {
  std::uint64_t files_done = 0;
  std::uint64_t files_found = 0;
  bool all_found = false;  // the walk has ended: files_found is the total
  std::uint64_t bytes_read = 0;
  std::uint64_t size_done = 0;   // the sizes of the files done, as the walk saw them
  std::uint64_t size_found = 0;  // the same of every file found
  double seconds = 0;            // since the batch started
};

// For example "1234 of 5678 files, 45.6 MB/s, 0:42 left"; while the walk goes on the total has
// a "+" and there is no time left yet.
[[nodiscard]] std::string ProgressLine(const ProgressFacts& facts);

// Draws the line on standard error: a carriage return, the line, and blanks over what is left
// of a longer line before it.
class ProgressDisplay {
 public:
  void Draw(const std::string& line);
  void Clear();

 private:
  std::size_t shown_ = 0;
};

}  // namespace tarvil
