// ParseScanCommandLine: the GNU forms of each option, operands, and the wrong command lines.
#include "scan/scan_command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvil::test {
namespace {

ScanCommandLine Parse(std::vector<std::u16string> arguments) {
  return ParseScanCommandLine(arguments);
}

TEST(ScanCommandLineTest, TakesEveryOptionInItsShortAndLongForms) {
  const ScanCommandLine line =
      Parse({u"-a", u"--follow", u"-T", u"list", u"--files-from=other", u"-0", u"-j", u"3",
             u"--unordered", u"-o", u"out.jsonl", u"--no-progress", u"--fuzzy", u"dir"});
  ASSERT_EQ(line.action, ScanAction::kScan) << line.problem;
  const ScanOptions& options = line.options;
  EXPECT_TRUE(options.all_files);
  EXPECT_TRUE(options.follow_links);
  EXPECT_EQ(options.path_lists, (std::vector<std::u16string>{u"list", u"other"}));
  EXPECT_TRUE(options.null_separated);
  EXPECT_EQ(options.jobs, 3u);
  EXPECT_FALSE(options.keep_order);
  EXPECT_EQ(options.output, u"out.jsonl");
  EXPECT_EQ(options.progress, ProgressChoice::kNever);
  EXPECT_TRUE(options.fuzzy_hashes);
  EXPECT_EQ(options.paths, (std::vector<std::u16string>{u"dir"}));

  const ScanCommandLine defaults = Parse({u"dir"});
  EXPECT_FALSE(defaults.options.all_files);
  EXPECT_FALSE(defaults.options.follow_links);
  EXPECT_EQ(defaults.options.jobs, 0u);
  EXPECT_TRUE(defaults.options.keep_order);
  EXPECT_TRUE(defaults.options.output.empty());
  EXPECT_EQ(defaults.options.progress, ProgressChoice::kWhenTerminal);
  EXPECT_FALSE(defaults.options.fuzzy_hashes);
}

TEST(ScanCommandLineTest, ReadsCommandLinesAsGetoptLongDoes) {
  struct Case {
    std::vector<std::u16string> arguments;
    std::vector<std::u16string> paths;
    unsigned jobs;
    std::u16string output;
  };
  const Case cases[] = {
      // Bundled short options; a value attached or in the next argument.
      {{u"-aLj4", u"dir"}, {u"dir"}, 4, u""},
      {{u"-j", u"4", u"-ofile", u"dir"}, {u"dir"}, 4, u"file"},
      // Options after operands, and "--" before operands that look like options.
      {{u"a", u"-j2", u"b", u"--", u"-j3", u"--all"}, {u"a", u"b", u"-j3", u"--all"}, 2, u""},
      // "-" alone is an operand; a value may start with "-".
      {{u"-", u"-o", u"-x"}, {u"-"}, 0, u"-x"},
      // Abbreviations of long options, with "=" or without.
      {{u"--jo=5", u"--out", u"o.json", u"x"}, {u"x"}, 5, u"o.json"},
      // The last of a repeated option holds.
      {{u"-j1", u"--jobs", u"7", u"x"}, {u"x"}, 7, u""},
  };
  for (const Case& c : cases) {
    const ScanCommandLine line = Parse(c.arguments);
    ASSERT_EQ(line.action, ScanAction::kScan) << line.problem;
    EXPECT_EQ(line.options.paths, c.paths);
    EXPECT_EQ(line.options.jobs, c.jobs);
    EXPECT_EQ(line.options.output, c.output);
  }
  // A list alone is enough.
  EXPECT_EQ(Parse({u"--files-from", u"-"}).action, ScanAction::kScan);
  EXPECT_EQ(Parse({u"--progress", u"x"}).options.progress, ProgressChoice::kAlways);
}

TEST(ScanCommandLineTest, HelpAndVersionActAtOnce) {
  EXPECT_EQ(Parse({u"--help"}).action, ScanAction::kHelp);
  EXPECT_EQ(Parse({u"-h", u"--bogus"}).action, ScanAction::kHelp);
  EXPECT_EQ(Parse({u"x", u"-V"}).action, ScanAction::kVersion);
  EXPECT_EQ(Parse({u"--vers"}).action, ScanAction::kVersion);
  EXPECT_EQ(Parse({u"--bogus", u"--help"}).action, ScanAction::kWrongCommandLine);
  EXPECT_TRUE(ScanUsageText().starts_with("Usage: tarvil-scan [OPTION]... PATH...\n"));
}

TEST(ScanCommandLineTest, SaysWhatIsWrongWithAWrongCommandLine) {
  struct Case {
    std::vector<std::u16string> arguments;
    std::string problem;
  };
  const Case cases[] = {
      {{}, "tarvil-scan: no PATH given, and no --files-from\n"},
      {{u"--bogus", u"x"}, "tarvil-scan: unrecognized option '--bogus'\n"},
      {{u"-x", u"x"}, "tarvil-scan: invalid option -- 'x'\n"},
      {{u"-j"}, "tarvil-scan: option requires an argument -- 'j'\n"},
      {{u"x", u"--output"}, "tarvil-scan: option '--output' requires an argument\n"},
      {{u"--all=yes", u"x"}, "tarvil-scan: option '--all' doesn't allow an argument\n"},
      {{u"--f", u"x"},
       "tarvil-scan: option '--f' is ambiguous; possibilities: '--follow' '--files-from' "
       "'--fuzzy'\n"},
      {{u"-j0", u"x"}, "tarvil-scan: invalid number of jobs: '0' (from 1 to 1024)\n"},
      {{u"-j", u"1025", u"x"}, "tarvil-scan: invalid number of jobs: '1025' (from 1 to 1024)\n"},
      {{u"--jobs=4x", u"x"}, "tarvil-scan: invalid number of jobs: '4x' (from 1 to 1024)\n"},
      {{u"-j", u"", u"x"}, "tarvil-scan: invalid number of jobs: '' (from 1 to 1024)\n"},
      {{u"-o", u"", u"x"}, "tarvil-scan: the output file name is empty\n"},
      {{u"--max-object-size=1000000", u"x"},
       "tarvil-scan: invalid object size: '1000000' (at least 1M, as 1048576, 1M or 1MiB)\n"},
      {{u"--max-object-size", u"16Q", u"x"},
       "tarvil-scan: invalid object size: '16Q' (at least 1M, as 1048576, 1M or 1MiB)\n"},
      // What the user typed is shown, its control characters escaped.
      {{u"--b\x1b[2Jx", u"x"}, "tarvil-scan: unrecognized option '--b\\x1B[2Jx'\n"},
  };
  for (const Case& c : cases) {
    const ScanCommandLine line = Parse(c.arguments);
    EXPECT_EQ(line.action, ScanAction::kWrongCommandLine);
    EXPECT_EQ(line.problem, c.problem);
  }
}

TEST(ScanCommandLineTest, TakesTheObjectBound) {
  EXPECT_EQ(Parse({u"x"}).options.max_object_size, ScanLimits::kDefaultMaxObjectSize);
  EXPECT_EQ(Parse({u"--max-object-size=2M", u"x"}).options.max_object_size, 2u << 20);
  EXPECT_EQ(Parse({u"x", u"--max-obj", u"1048576"}).options.max_object_size, 1u << 20);
}

// Sizes as GNU programs read them (head -c, sort -S): a multiplier of 1024 with or without "iB",
// of 1000 with "B"; nothing that passes 64 bits.
TEST(ScanCommandLineTest, ReadsSizesAsGnuProgramsDo) {
  struct Case {
    std::u16string_view text;
    std::optional<std::uint64_t> size;
  };
  constexpr std::uint64_t kKi = 1024;
  const Case cases[] = {
      {u"0", 0},
      {u"1048576", 1048576},
      {u"3b", 1536},
      {u"1K", kKi},
      {u"1k", kKi},
      {u"1KiB", kKi},
      {u"1KB", 1000},
      {u"16M", 16 * kKi * kKi},
      {u"16m", 16 * kKi * kKi},
      {u"16MiB", 16 * kKi * kKi},
      {u"16MB", 16000000},
      {u"2G", 2 * kKi * kKi * kKi},
      {u"1T", kKi * kKi * kKi * kKi},
      {u"1PB", 1000000000000000},
      {u"15E", 15 * (std::uint64_t{1} << 60)},
      {u"18446744073709551615", UINT64_MAX},
      {u"18446744073709551616", std::nullopt},
      {u"16E", std::nullopt},
      {u"99999999999999999999K", std::nullopt},
      {u"", std::nullopt},
      {u"M", std::nullopt},
      {u"-1M", std::nullopt},
      {u"1.5M", std::nullopt},
      {u"1 M", std::nullopt},
      {u"1Mi", std::nullopt},
      {u"1MiBs", std::nullopt},
      {u"1g", std::nullopt},
      {u"1Z", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(ParseSize(c.text), c.size);
  }
}

}  // namespace
}  // namespace tarvil::test
