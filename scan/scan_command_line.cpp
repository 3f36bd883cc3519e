// ParseScanCommandLine: one table of options, read as GNU getopt_long reads a command line.
#include "scan/scan_command_line.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "job/contract/text_format.h"
#include "platform/code_page.h"

namespace tarvil {
namespace {

enum class OptionId {
  kAll,
  kFollow,
  kFilesFrom,
  kNull,
  kJobs,
  kUnordered,
  kOutput,
  kProgress,
  kNoProgress,
  kMaxObjectSize,
  kFuzzy,
  kHelp,
  kVersion
};

struct OptionRow {
  std::u16string_view long_name;
  char16_t short_name;  // 0: none
  bool takes_value;
  OptionId id;
};

// In the order of the --help text.
constexpr OptionRow kOptionRows[] = {
    {u"all", u'a', false, OptionId::kAll},
    {u"follow", u'L', false, OptionId::kFollow},
    {u"files-from", u'T', true, OptionId::kFilesFrom},
    {u"null", u'0', false, OptionId::kNull},
    {u"jobs", u'j', true, OptionId::kJobs},
    {u"unordered", 0, false, OptionId::kUnordered},
    {u"output", u'o', true, OptionId::kOutput},
    {u"progress", 0, false, OptionId::kProgress},
    {u"no-progress", 0, false, OptionId::kNoProgress},
    {u"max-object-size", 0, true, OptionId::kMaxObjectSize},
    {u"fuzzy", 0, false, OptionId::kFuzzy},
    {u"help", u'h', false, OptionId::kHelp},
    {u"version", u'V', false, OptionId::kVersion},
};

constexpr std::string_view kUsageText =
    "Usage: tarvil-scan [OPTION]... PATH...\n"
    "Write the facts of every PE image under each PATH as JSON Lines on standard output: one\n"
    "object per file, in the order of the input. A file is scanned; a directory is walked\n"
    "recursively, its entries sorted by name, and only its PE images are reported; a file\n"
    "named on the command line or in a list is always reported.\n"
    "\n"
    "  -a, --all               report every file of a walk, not only its PE images\n"
    "  -L, --follow            follow symbolic links in a walk (each directory once)\n"
    "  -T, --files-from=FILE   read more paths from FILE, one a line ('-': standard input)\n"
    "  -0, --null              the paths in FILE end in NUL instead of a line feed\n"
    "  -j, --jobs=N            scan N files at a time (default: one per processor)\n"
    "      --unordered         write each object as soon as it is done\n"
    "  -o, --output=FILE       write the objects to FILE, which is replaced when complete\n"
    "      --progress          show progress on standard error\n"
    "      --no-progress       show no progress (default unless standard error is a terminal)\n"
    "      --max-object-size=SIZE\n"
    "                          write no object larger than SIZE bytes (default 16M, at least\n"
    "                          1M; K, M, G... for powers of 1024, KB, MB... of 1000): the\n"
    "                          lists of an object are cut to fit, and say so\n"
    "      --fuzzy             add each file's fuzzy hashes, ssdeep and tlsh (TLSH reads\n"
    "                          about 100 MB/s: some 8 times the time of the rest)\n"
    "  -h, --help              display this help and exit\n"
    "  -V, --version           output version information and exit\n"
    "\n"
    "Exit status: 0 when every object was written (a file that cannot be read gives an\n"
    "object with its error), 1 for a wrong command line, 2 when the output could not be\n"
    "delivered, 3 when a fault of the program itself (such as exhausted memory) stopped\n"
    "the run.\n";

// Program text for a message: UTF-8, control characters as "\x" and two digits.
std::string Shown(std::u16string_view text) {
  std::u16string escaped;
  AppendFormat(escaped, u"%s", {Name(text)});
  return platform::WideCharToMultiByte(platform::CP_ACP, escaped);
}

ScanCommandLine Wrong(std::string problem) {
  ScanCommandLine wrong;
  wrong.action = ScanAction::kWrongCommandLine;
  wrong.problem = "tarvil-scan: " + std::move(problem) + "\n";
  return wrong;
}

std::optional<unsigned> JobCount(std::u16string_view text) {
  const std::string digits = platform::WideCharToMultiByte(platform::CP_ACP, text);
  unsigned value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
      value == 0 || value > kMostJobs) {
    return std::nullopt;
  }
  return value;
}

// Applies one option with its value; a problem text when the value is wrong.
std::optional<std::string> Apply(OptionId id, std::u16string_view value, ScanCommandLine& line) {
  ScanOptions& options = line.options;
  switch (id) {
    case OptionId::kAll:
      options.all_files = true;
      break;
    case OptionId::kFollow:
      options.follow_links = true;
      break;
    case OptionId::kFilesFrom:
      options.path_lists.emplace_back(value);
      break;
    case OptionId::kNull:
      options.null_separated = true;
      break;
    case OptionId::kJobs: {
      const std::optional<unsigned> jobs = JobCount(value);
      if (!jobs) {
        return "invalid number of jobs: '" + Shown(value) + "' (from 1 to " +
               std::to_string(kMostJobs) + ")";
      }
      options.jobs = *jobs;
      break;
    }
    case OptionId::kUnordered:
      options.keep_order = false;
      break;
    case OptionId::kOutput:
      if (value.empty()) return std::string("the output file name is empty");
      options.output = value;
      break;
    case OptionId::kProgress:
      options.progress = ProgressChoice::kAlways;
      break;
    case OptionId::kNoProgress:
      options.progress = ProgressChoice::kNever;
      break;
    case OptionId::kMaxObjectSize: {
      const std::optional<std::uint64_t> size = ParseSize(value);
      if (!size || *size < ScanLimits::kLeastMaxObjectSize) {
        return "invalid object size: '" + Shown(value) + "' (at least 1M, as 1048576, 1M or 1MiB)";
      }
      options.max_object_size = *size;
      break;
    }
    case OptionId::kFuzzy:
      options.fuzzy_hashes = true;
      break;
    case OptionId::kHelp:
      line.action = ScanAction::kHelp;
      break;
    case OptionId::kVersion:
      line.action = ScanAction::kVersion;
      break;
  }
  return std::nullopt;
}

// The row a long option names: its whole name, or a prefix of exactly one name.
const OptionRow* FindLong(std::u16string_view name, std::string& problem) {
  const OptionRow* found = nullptr;
  int prefixed = 0;
  std::string candidates;
  for (const OptionRow& row : kOptionRows) {
    if (row.long_name == name) return &row;
    if (row.long_name.starts_with(name)) {
      found = &row;
      ++prefixed;
      candidates += " '--" + platform::WideCharToMultiByte(platform::CP_ACP, row.long_name) + "'";
    }
  }
  if (prefixed == 1) return found;
  problem = prefixed == 0
                ? "unrecognized option '--" + Shown(name) + "'"
                : "option '--" + Shown(name) + "' is ambiguous; possibilities:" + candidates;
  return nullptr;
}

const OptionRow* FindShort(char16_t letter) {
  for (const OptionRow& row : kOptionRows) {
    if (row.short_name != 0 && row.short_name == letter) return &row;
  }
  return nullptr;
}

}  // namespace

std::optional<std::uint64_t> ParseSize(std::u16string_view text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= u'0' && text[digits] <= u'9') ++digits;
  if (digits == 0) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t index = 0; index < digits; ++index) {
    const auto digit = static_cast<std::uint64_t>(text[index] - u'0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  std::u16string_view suffix = text.substr(digits);
  if (suffix.empty()) return value;
  if (suffix == u"b") return value <= UINT64_MAX / 512 ? std::optional(value * 512) : std::nullopt;
  // The letters in the order of their powers: K is the first.
  constexpr std::u16string_view kPowers = u"KMGTPE";
  char16_t letter = suffix.front();
  if (letter == u'k' || letter == u'm') letter = letter == u'k' ? u'K' : u'M';
  const std::size_t power = kPowers.find(letter);
  if (power == std::u16string_view::npos) return std::nullopt;
  suffix.remove_prefix(1);
  std::uint64_t base = 1024;
  if (suffix == u"B") {
    base = 1000;
  } else if (!suffix.empty() && suffix != u"iB") {
    return std::nullopt;
  }
  for (std::size_t step = 0; step <= power; ++step) {
    if (value > UINT64_MAX / base) return std::nullopt;
    value *= base;
  }
  return value;
}

ScanCommandLine ParseScanCommandLine(const std::vector<std::u16string>& arguments) {
  ScanCommandLine line;
  bool options_ended = false;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::u16string_view argument = arguments[index];
    if (options_ended || argument.size() < 2 || argument[0] != u'-') {
      // "-" alone is an operand, as is everything after "--".
      line.options.paths.emplace_back(argument);
      continue;
    }
    if (argument == u"--") {
      options_ended = true;
      continue;
    }
    if (argument.starts_with(u"--")) {
      const std::u16string_view body = argument.substr(2);
      const std::size_t equals = body.find(u'=');
      const std::u16string_view name = body.substr(0, equals);
      std::string problem;
      const OptionRow* row = FindLong(name, problem);
      if (row == nullptr) return Wrong(problem);
      const std::string shown_name =
          "--" + platform::WideCharToMultiByte(platform::CP_ACP, row->long_name);
      std::u16string_view value;
      if (equals != std::u16string_view::npos) {
        if (!row->takes_value)
          return Wrong("option '" + shown_name + "' doesn't allow an argument");
        value = body.substr(equals + 1);
      } else if (row->takes_value) {
        if (index + 1 == arguments.size()) {
          return Wrong("option '" + shown_name + "' requires an argument");
        }
        value = arguments[++index];
      }
      if (std::optional<std::string> wrong = Apply(row->id, value, line)) return Wrong(*wrong);
      // As in GNU programs, --help and --version act at once, whatever follows them.
      if (line.action != ScanAction::kScan) return line;
      continue;
    }
    // One or more short options; the first that takes a value takes the rest of the argument,
    // or the next argument.
    for (std::size_t position = 1; position < argument.size(); ++position) {
      const OptionRow* row = FindShort(argument[position]);
      if (row == nullptr) {
        return Wrong("invalid option -- '" + Shown(argument.substr(position, 1)) + "'");
      }
      std::u16string_view value;
      if (row->takes_value) {
        if (position + 1 < argument.size()) {
          value = argument.substr(position + 1);
        } else if (index + 1 < arguments.size()) {
          value = arguments[++index];
        } else {
          return Wrong("option requires an argument -- '" + Shown(argument.substr(position, 1)) +
                       "'");
        }
        position = argument.size();
      }
      if (std::optional<std::string> wrong = Apply(row->id, value, line)) return Wrong(*wrong);
      if (line.action != ScanAction::kScan) return line;
    }
  }
  if (line.options.paths.empty() && line.options.path_lists.empty()) {
    return Wrong("no PATH given, and no --files-from");
  }
  return line;
}

std::string_view ScanUsageText() { return kUsageText; }

}  // namespace tarvil
