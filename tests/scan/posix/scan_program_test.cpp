// tarvil-scan as a whole program on Linux: what it reports of a tree and of named paths, in
// which order, from which lists, where the objects go and what a failure to deliver them does;
// every output is checked by a real JSON parser and the schema.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/hostile_images.h"
#include "tests/support/pe_image_builder.h"
#include "tests/support/program_run.h"
#include "tests/support/report_files.h"
#include "tests/support/scan_output_check.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

const std::string kScanProgram = TARVIL_SCAN_PROGRAM;

ProgramRun RunScan(const std::vector<std::string>& arguments, const std::string& directory,
                   OutputTarget target = OutputTarget::kCaptured) {
  return RunProgram(kScanProgram, arguments, directory, target);
}

// Runs `script` in a shell, with $SCAN the program (exported, for the shells it starts).
ProgramRun RunShell(const std::string& script, const std::string& directory) {
  return RunProgram("/bin/sh", {"-c", "SCAN='" + kScanProgram + "'; export SCAN; " + script},
                    directory);
}

// The problems a consumer would find in `output`: "" when every line is a valid object.
std::string ProblemsOf(const std::string& output) {
  const TempDir scratch;
  return ScanOutputProblems(scratch.Write("output.jsonl", output));
}

struct Line {
  std::string path;
  bool has_error;
};

std::vector<Line> Lines(const std::string& output) {
  std::vector<Line> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    rapidjson::Document object;
    object.Parse(output.data() + start, end - start);
    EXPECT_FALSE(object.HasParseError()) << output.substr(start, end - start);
    if (object.HasParseError() || !object.IsObject() || !object.HasMember("path")) continue;
    lines.push_back({object["path"].GetString(), object.HasMember("error")});
  }
  EXPECT_EQ(start, output.size()) << "the output does not end with a line end";
  return lines;
}

std::vector<std::string> Paths(const std::string& output) {
  std::vector<std::string> paths;
  for (const Line& line : Lines(output)) paths.push_back(line.path);
  return paths;
}

// A tree of PE images and other files: "b.exe" and "sub/c.dll" are images, "sub/notes.txt" is
// text and "sub/stub.bin" has "MZ" but no PE signature.
class ScanProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(std::filesystem::path(dir_.File("tree/sub")));
    dir_.Write("tree/b.exe", PeImageBuilder::Pe32Plus().Build());
    dir_.Write("tree/sub/c.dll", PeImageBuilder::Pe32().Build());
    dir_.Write("tree/sub/notes.txt", std::string("not an image\n"));
    dir_.Write("tree/sub/stub.bin", std::string("MZ this is no PE image"));
  }

  ProgramRun Scan(const std::vector<std::string>& arguments) {
    ProgramRun run = RunScan(arguments, dir_.Path());
    EXPECT_EQ(ProblemsOf(run.standard_output), "");
    return run;
  }

  TempDir dir_;
};

TEST_F(ScanProgramTest, ReportsThePeImagesOfATreeInNameOrder) {
  const ProgramRun run = Scan({"tree"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.standard_error, "");
  EXPECT_EQ(Paths(run.standard_output), (std::vector<std::string>{"tree/b.exe", "tree/sub/c.dll"}));
  const ProgramRun all = Scan({"--all", "tree"});
  EXPECT_EQ(Paths(all.standard_output),
            (std::vector<std::string>{"tree/b.exe", "tree/sub/c.dll", "tree/sub/notes.txt",
                                      "tree/sub/stub.bin"}));
}

TEST_F(ScanProgramTest, AlwaysReportsANamedPathAndTheErrorOfOneThatCannotBeRead) {
  const ProgramRun run = Scan({"tree/sub/notes.txt", "missing.exe", "tree/sub"});
  EXPECT_EQ(run.exit_status, 0);
  const std::vector<Line> lines = Lines(run.standard_output);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].path, "tree/sub/notes.txt");
  EXPECT_FALSE(lines[0].has_error);
  EXPECT_EQ(lines[1].path, "missing.exe");
  EXPECT_TRUE(lines[1].has_error);
  EXPECT_EQ(lines[2].path, "tree/sub/c.dll");
}

TEST_F(ScanProgramTest, GivesTheSameOutputWithAnyNumberOfWorkers) {
  // More files than objects may wait for their turn, and workers that finish out of turn.
  for (int n = 0; n < 5000; ++n) {
    std::string name = "many/";
    name.append(std::to_string(n % 50)).append("/file").append(std::to_string(n));
    std::filesystem::create_directories(std::filesystem::path(dir_.File(name)).parent_path());
    dir_.Write(name, std::string(static_cast<std::size_t>(n % 300), 'x'));
  }
  const ProgramRun one = Scan({"-j", "1", "--all", "many", "tree"});
  ASSERT_EQ(one.exit_status, 0);
  EXPECT_EQ(Paths(one.standard_output).size(), 5004u);
  const ProgramRun eight = Scan({"-j8", "--all", "many", "tree"});
  EXPECT_EQ(eight.standard_output, one.standard_output);
  const ProgramRun unordered = Scan({"--unordered", "-j", "8", "--all", "many", "tree"});
  std::vector<std::string> ordered_paths = Paths(one.standard_output);
  std::vector<std::string> unordered_paths = Paths(unordered.standard_output);
  std::sort(ordered_paths.begin(), ordered_paths.end());
  std::sort(unordered_paths.begin(), unordered_paths.end());
  EXPECT_EQ(unordered_paths, ordered_paths);
}

TEST_F(ScanProgramTest, ReadsPathsFromListsOfLinesOrOfNulEnds) {
  dir_.Write("list.txt", std::string("tree/sub/notes.txt\n\ntree/sub\r\nmissing\n"));
  const ProgramRun lines = Scan({"--files-from", "list.txt", "tree/b.exe"});
  EXPECT_EQ(lines.exit_status, 0);
  // The named paths first, then the list's.
  EXPECT_EQ(
      Paths(lines.standard_output),
      (std::vector<std::string>{"tree/b.exe", "tree/sub/notes.txt", "tree/sub/c.dll", "missing"}));
  dir_.Write("list.nul", std::string("tree/sub/notes.txt\0tree/b.exe\0", 30));
  const ProgramRun nul = Scan({"-0", "-T", "list.nul"});
  EXPECT_EQ(Paths(nul.standard_output),
            (std::vector<std::string>{"tree/sub/notes.txt", "tree/b.exe"}));
  const ProgramRun input =
      RunShell("printf 'tree/b.exe\\n' | \"$SCAN\" --files-from -", dir_.Path());
  EXPECT_EQ(input.exit_status, 0);
  EXPECT_EQ(ProblemsOf(input.standard_output), "");
  EXPECT_EQ(Paths(input.standard_output), (std::vector<std::string>{"tree/b.exe"}));
  // A list that cannot be opened is a wrong command line.
  const ProgramRun missing = Scan({"--files-from", "no-list.txt"});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(missing.standard_output, "");
  EXPECT_EQ(missing.standard_error, "ERROR: Read path list failed: no-list.txt, code: 2\n");
}

// The program passes its bound on to every object: a hostile image whose object would take tens
// of megabytes gets one within the bound asked for, and within the default one without asking.
TEST_F(ScanProgramTest, KeepsEveryObjectWithinTheBoundAsked) {
  dir_.Write("hostile.exe", ImageWithSectionHeaders(65535, "........"));
  for (const auto& [arguments, bound] :
       std::vector<std::pair<std::vector<std::string>, std::size_t>>{
           {{"hostile.exe"}, 16u << 20},
           {{"--max-object-size=1M", "hostile.exe"}, 1u << 20},
           {{"--max-object-size", "2MiB", "hostile.exe", "tree/b.exe"}, 2u << 20}}) {
    SCOPED_TRACE(arguments.front());
    const ProgramRun run = Scan(arguments);
    EXPECT_EQ(run.exit_status, 0);
    std::size_t start = 0;
    for (std::size_t end; (end = run.standard_output.find('\n', start)) != std::string::npos;
         start = end + 1) {
      EXPECT_LE(end + 1 - start, bound);
    }
    EXPECT_NE(run.standard_output.find("\"truncated\":true"), std::string::npos);
  }
}

// Lists as Windows programs save them, with their marks, and a line longer than any path, whose
// object says it was cut.
TEST_F(ScanProgramTest, ReadsMarkedListsAndSaysWhichLineWasCut) {
  static constexpr char kUtf16[] = "\xFF\xFEt\0r\0e\0e\0/\0b\0.\0e\0x\0e\0\r\0\n\0";
  const std::string utf16(kUtf16, sizeof kUtf16 - 1);
  dir_.Write("list16.txt", utf16);
  dir_.Write("list8.txt",
             "\xEF\xBB\xBFtree/b.exe\r\n" + std::string(200000, 'p') + "\ntree/b.exe\n");
  const ProgramRun run = Scan({"-T", "list16.txt", "-T", "list8.txt"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(ProblemsOf(run.standard_output), "");
  const std::vector<Line> lines = Lines(run.standard_output);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].path, "tree/b.exe");
  EXPECT_FALSE(lines[0].has_error);
  EXPECT_EQ(lines[1].path, "tree/b.exe");
  EXPECT_EQ(lines[2].path, std::string(128 * 1024, 'p'));
  EXPECT_TRUE(lines[2].has_error);
  EXPECT_EQ(lines[3].path, "tree/b.exe");
  const std::string cut_object = run.standard_output.substr(run.standard_output.find("\"ppp"));
  EXPECT_NE(cut_object.find("\"path_truncated\":true,\"error\":{\"code\":206"), std::string::npos);
}

TEST_F(ScanProgramTest, WritesTheOutputFileWholeAndLeavesNothingElse) {
  const ProgramRun to_console = Scan({"tree"});
  const ProgramRun to_file = Scan({"-o", "out.jsonl", "tree"});
  EXPECT_EQ(to_file.exit_status, 0);
  EXPECT_EQ(to_file.standard_output, "");
  EXPECT_EQ(to_file.standard_error, "");
  EXPECT_EQ(ProblemsOf(FileText(dir_.File("out.jsonl"))), "");
  EXPECT_EQ(FileText(dir_.File("out.jsonl")), to_console.standard_output);
  EXPECT_EQ(DirectoryNames(dir_.Path()), (std::vector<std::string>{"out.jsonl", "tree"}));
}

// The output file being written inside the tree that is walked is no file of the tree.
TEST_F(ScanProgramTest, LeavesItsOwnOutputOutOfTheWalk) {
  const ProgramRun run = RunScan({"--all", "-o", "tree/out.jsonl", "tree"}, dir_.Path());
  EXPECT_EQ(run.exit_status, 0);
  const std::string output = FileText(dir_.File("tree/out.jsonl"));
  EXPECT_EQ(ProblemsOf(output), "");
  EXPECT_EQ(Paths(output), (std::vector<std::string>{"tree/b.exe", "tree/sub/c.dll",
                                                     "tree/sub/notes.txt", "tree/sub/stub.bin"}));
}

TEST_F(ScanProgramTest, SaysWhenTheOutputCouldNotBeDeliveredAndLeavesNoPartOfIt) {
  std::filesystem::create_directories(std::filesystem::path(dir_.File("taken")));
  struct Case {
    std::string output;
    std::string message;
  };
  const Case cases[] = {
      {"no-such-folder/out.jsonl",
       "ERROR: Write output failed: no-such-folder/out.jsonl, code: 3\n"},
      {"taken", "ERROR: Write output failed: taken, code: 5\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = RunScan({"tree", "-o", c.output}, dir_.Path());
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.standard_output, "");
    EXPECT_EQ(run.standard_error, c.message);
    EXPECT_EQ(DirectoryNames(dir_.Path()), (std::vector<std::string>{"taken", "tree"}));
  }
  const ProgramRun full = RunScan({"tree"}, dir_.Path(), OutputTarget::kFullDevice);
  EXPECT_EQ(full.exit_status, 2);
  EXPECT_EQ(full.standard_error, "ERROR: Write output failed: standard output, code: 112\n");
}

TEST_F(ScanProgramTest, EndsQuietlyWhenTheReaderOfStandardOutputGoesAway) {
  const ProgramRun signalled = RunScan({"tree"}, dir_.Path(), OutputTarget::kClosedPipe);
  EXPECT_EQ(signalled.signal, SIGPIPE);
  EXPECT_EQ(signalled.standard_error, "");
  const ProgramRun ignored = RunScan({"tree"}, dir_.Path(), OutputTarget::kClosedPipeSignalIgnored);
  EXPECT_EQ(ignored.exit_status, 2);
  EXPECT_EQ(ignored.standard_error, "");
}

TEST_F(ScanProgramTest, AnswersHelpVersionAndAWrongCommandLineInTheGnuWay) {
  const ProgramRun help = RunScan({"--help"}, dir_.Path());
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_TRUE(help.standard_output.starts_with("Usage: tarvil-scan [OPTION]... PATH...\n"));
  EXPECT_EQ(help.standard_error, "");
  const ProgramRun version = RunScan({"--version"}, dir_.Path());
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_TRUE(version.standard_output.starts_with("tarvil-scan (tarvil) "));
  for (const std::vector<std::string>& wrong :
       std::vector<std::vector<std::string>>{{}, {"--bogus", "tree"}, {"-j", "none", "tree"}}) {
    const ProgramRun run = RunScan(wrong, dir_.Path());
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.standard_output, "");
    EXPECT_TRUE(run.standard_error.starts_with("tarvil-scan: ")) << run.standard_error;
    EXPECT_NE(run.standard_error.find("\nUsage: tarvil-scan [OPTION]... PATH...\n"),
              std::string::npos);
  }
}

// A list that comes slowly keeps the run going long enough for the line to be drawn.
TEST_F(ScanProgramTest, DrawsProgressWhenAskedOrOnATerminalAndClearsItAtTheEnd) {
  const std::string slow_list = "(sleep 0.7; echo tree/b.exe) | \"$SCAN\" --files-from - ";
  const ProgramRun asked = RunShell(slow_list + "--progress", dir_.Path());
  EXPECT_EQ(asked.exit_status, 0);
  EXPECT_EQ(Paths(asked.standard_output), (std::vector<std::string>{"tree/b.exe"}));
  EXPECT_TRUE(asked.standard_error.starts_with("\r0 of 0+ files, 0.0 MB/s"))
      << asked.standard_error;
  // Cleared: blanks over the last line, and the cursor back at the start of it.
  const std::size_t last = asked.standard_error.rfind('\r', asked.standard_error.size() - 2);
  ASSERT_NE(last, std::string::npos);
  const std::string clearing = asked.standard_error.substr(last + 1);
  EXPECT_EQ(clearing, std::string(clearing.size() - 1, ' ') + "\r");
  // Standard error here is a file, no terminal: no line unless asked.
  EXPECT_EQ(RunShell(slow_list, dir_.Path()).standard_error, "");
  EXPECT_EQ(RunShell(slow_list + "--progress --no-progress", dir_.Path()).standard_error, "");
  // On a terminal (script(1) gives the run one, and passes on what it shows) the line comes
  // unasked, and --no-progress keeps it away.
  if (!std::filesystem::exists("/usr/bin/script")) GTEST_SKIP() << "script(1) is missing";
  const auto on_terminal = [&](const std::string& options) {
    return RunShell("script -qec '" + slow_list + options + " > out.jsonl' /dev/null", dir_.Path());
  };
  const ProgramRun terminal = on_terminal("");
  EXPECT_EQ(terminal.exit_status, 0);
  EXPECT_TRUE(terminal.standard_output.starts_with("\r0 of 0+ files")) << terminal.standard_output;
  EXPECT_EQ(Paths(FileText(dir_.File("out.jsonl"))), (std::vector<std::string>{"tree/b.exe"}));
  EXPECT_EQ(on_terminal(" --no-progress").standard_output, "");
}

// The form that spreads a collection over many runs (GNU parallel, here with local jobs): the
// objects of all its runs, as a set, are those of one scan of the whole tree.
TEST_F(ScanProgramTest, RunsUnderGnuParallelAsOneScanDoes) {
  if (!std::filesystem::exists("/usr/bin/parallel")) GTEST_SKIP() << "GNU parallel is missing";
  for (int n = 0; n < 40; ++n) {
    std::string name = "tree/more/image";
    name.append(std::to_string(n)).append(".exe");
    std::filesystem::create_directories(std::filesystem::path(dir_.File(name)).parent_path());
    dir_.Write(name, PeImageBuilder::Pe32Plus().Build());
  }
  const ProgramRun spread =
      RunShell("find tree -type f | parallel --will-cite --pipe -N 7 -j 4 \"$SCAN\" --files-from -",
               dir_.Path());
  ASSERT_EQ(spread.exit_status, 0) << spread.standard_error;
  EXPECT_EQ(ProblemsOf(spread.standard_output), "");
  const ProgramRun one = Scan({"--all", "tree"});
  std::vector<std::string> spread_lines;
  std::vector<std::string> one_lines;
  for (const auto& [output, lines] : {std::pair{&spread.standard_output, &spread_lines},
                                      std::pair{&one.standard_output, &one_lines}}) {
    std::size_t start = 0;
    for (std::size_t end; (end = output->find('\n', start)) != std::string::npos; start = end + 1) {
      lines->push_back(output->substr(start, end - start));
    }
    std::sort(lines->begin(), lines->end());
  }
  EXPECT_EQ(spread_lines.size(), 44u);
  EXPECT_EQ(spread_lines, one_lines);
}

}  // namespace
}  // namespace tarvil::test
