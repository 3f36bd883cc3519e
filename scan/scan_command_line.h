// The command line of tarvil-scan, in the GNU conventions: long and short options, bundled short
// options, "--" before operands, options after operands, unambiguous abbreviations of long ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/scan_limits.h"

namespace tarvil {

enum class ProgressChoice { kWhenTerminal, kAlways, kNever };

struct ScanOptions {
  std::vector<std::u16string> paths;       // files and directories, in their order
  std::vector<std::u16string> path_lists;  // --files-from, in their order; "-" is standard input
  bool null_separated = false;             // the lists' paths end in NUL, not in a line feed
  bool all_files = false;                  // in a walk, files that are not PE images too
  bool follow_links = false;
  unsigned jobs = 0;  // 0: one per usable processor
  bool keep_order = true;
  std::u16string output;  // empty: standard output
  ProgressChoice progress = ProgressChoice::kWhenTerminal;
  std::uint64_t max_object_size = ScanLimits::kDefaultMaxObjectSize;  // no object is larger
  bool fuzzy_hashes = false;                                          // ssdeep and TLSH too
};

enum class ScanAction { kScan, kHelp, kVersion, kWrongCommandLine };

struct ScanCommandLine {
  ScanAction action = ScanAction::kScan;
  ScanOptions options;
  std::string problem;  // for a wrong command line: the line that says why, UTF-8
};

// The most workers a command line may ask for.
inline constexpr unsigned kMostJobs = 1024;

// A size as GNU programs read one: digits, then optionally a multiplier (b for 512; K or k, M or
// m, G, T, P, E for powers of 1024, the same with "iB"; KB, MB, ... for powers of 1000); none
// when the text is no such size or the size passes 64 bits.
[[nodiscard]] std::optional<std::uint64_t> ParseSize(std::u16string_view text);

[[nodiscard]] ScanCommandLine ParseScanCommandLine(const std::vector<std::u16string>& arguments);

// The --help text, UTF-8.
[[nodiscard]] std::string_view ScanUsageText();

}  // namespace tarvil
