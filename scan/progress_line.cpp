// ProgressLine and its display: plain text and carriage returns, no terminal sequences.
#include "scan/progress_line.h"

#include <cmath>

#include "platform/console.h"

namespace tarvil {
namespace {

// "m:ss", or "h:mm:ss" from an hour on.
std::string Duration(double seconds) {
  const auto total = static_cast<std::uint64_t>(std::llround(seconds));
  const std::uint64_t hours = total / 3600;
  std::string text;
  const auto two_digits = [&text](std::uint64_t value) {
    text.push_back(static_cast<char>('0' + value / 10));
    text.push_back(static_cast<char>('0' + value % 10));
  };
  if (hours > 0) {
    text.append(std::to_string(hours));
    text.push_back(':');
    two_digits(total / 60 % 60);
  } else {
    text.append(std::to_string(total / 60));
  }
  text.push_back(':');
  two_digits(total % 60);
  return text;
}

// One digit after the point, however the C library's locale would write it.
std::string OneDecimal(double value) {
  const auto tenths = static_cast<std::uint64_t>(std::llround(value * 10));
  std::string text = std::to_string(tenths / 10);
  text.push_back('.');
  text.push_back(static_cast<char>('0' + tenths % 10));
  return text;
}

}  // namespace

std::string ProgressLine(const ProgressFacts& facts) {
  std::string line = std::to_string(facts.files_done);
  line.append(" of ").append(std::to_string(facts.files_found));
  line.append(facts.all_found ? " files" : "+ files");
  if (facts.seconds > 0) {
    line.append(", ")
        .append(OneDecimal(static_cast<double>(facts.bytes_read) / 1e6 / facts.seconds))
        .append(" MB/s");
  }
  if (facts.all_found && facts.size_done > 0 && facts.size_found >= facts.size_done) {
    const double left = facts.seconds * static_cast<double>(facts.size_found - facts.size_done) /
                        static_cast<double>(facts.size_done);
    line.append(", ").append(Duration(left)).append(" left");
  }
  return line;
}

void ProgressDisplay::Draw(const std::string& line) {
  std::string text = "\r";
  text.append(line);
  if (line.size() < shown_) text.append(shown_ - line.size(), ' ');
  shown_ = line.size();
  (void)platform::WriteStandardError(text);
}

void ProgressDisplay::Clear() {
  if (shown_ == 0) return;
  std::string text = "\r";
  text.append(shown_, ' ').push_back('\r');
  (void)platform::WriteStandardError(text);
  shown_ = 0;
}

}  // namespace tarvil
