// Both built programs end to end: every command-line form, the console, and the written files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/release_version.h"
#include "platform/code_page.h"
#include "report/web_address.h"
#include "tests/support/pe_image_builder.h"
#include "tests/support/program_run.h"
#include "tests/support/report_files.h"
#include "tests/support/system_facts.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

using Names = std::vector<std::string>;

constexpr std::string_view kUsageText =
    "###################################################\n"
    "#                                                 #\n"
    "#           Tarvil - PE header dumper             #\n"
    "#              (ver: 2.0.0.1 alpha)               #\n"
    "#                                                 #\n"
    // The rights line names the release and the next one shows the release's web address, from
    // the same generated texts as the program's.
    TARVIL_RELEASE_NOTICE_LINE TARVIL_WEB_ADDRESS_LINE
    "###################################################\n\n"
    " \n"
    "tarvil - PE header dumper (ver: 1.0.0.3 alpha) \n"
    "Use: \n"
    " tarvil <name> [options]\n"
    " \n"
    " name: a PE base file to dump it's header (.exe, .dll). \n"
    " -o <output>: Optional output file is:  html . \n"
    " \n\n"
    "Example:\n"
    " tarvil file.exe -o html : will output a file.exe.html file.\n"
    " tarvil file.exe > out.txt : will output a text file: out.txt.\n"
    " \n\n";

constexpr std::string_view kXmlRefusal = "Sorry but XML is not supported in this version\n";
constexpr std::string_view kPageHead = "<html>\n<head></head>\n<body>\n";
constexpr std::string_view kPageEnd = " --> <br/>\n</body>\n</html>";

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Runs one program in a working directory that holds a small PE32+ image, app.exe, and a
// sub-directory dir/ with a copy of it.
class ProgramTest : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (std::string(GetParam()).empty()) GTEST_SKIP() << "tarvil32 is not built here";
    image_ = PeImageBuilder::Pe32Plus()
                 .AddSection({.name = ".text", .virtual_address = 0x1000, .data = Bytes(16, 0xC3)})
                 .Build();
    dir_.Write("app.exe", image_);
    std::filesystem::create_directory(dir_.File("dir"));
    dir_.Write("dir/app.exe", image_);
  }

  ProgramRun Run(const std::vector<std::string>& arguments) {
    return RunProgram(GetParam(), arguments, dir_.Path());
  }

  // The names the run left in the working directory besides app.exe and dir.
  Names NewNames() {
    Names names;
    for (const std::string& name : DirectoryNames(dir_.Path())) {
      if (name != "app.exe" && name != "dir") names.push_back(name);
    }
    return names;
  }

  Bytes image_;
  TempDir dir_;
};

struct UsageCase {
  const char* why;
  std::vector<std::string> arguments;
};

TEST_P(ProgramTest, WrongCommandLinesPrintTheUsageTextAndEndWithOne) {
  const UsageCase cases[] = {
      {"no argument", {}},
      {"two arguments", {"app.exe", "-o"}},
      {"four arguments", {"app.exe", "-o", "txt", "more"}},
      {"five arguments", {"app.exe", "-o", "html", "a", "b"}},
      {"upper case", {"app.exe", "-o", "TXT"}},
      {"mixed case", {"app.exe", "-o", "Html"}},
      {"cut short", {"app.exe", "-o", "tx"}},
      {"trailing blank", {"app.exe", "-o", "txt "}},
      {"empty choice", {"app.exe", "-o", ""}},
      {"the choice in second place", {"app.exe", "txt", "-o"}},
  };
  for (const UsageCase& usage : cases) {
    const ProgramRun run = Run(usage.arguments);
    EXPECT_EQ(run.exit_status, 1) << usage.why;
    EXPECT_EQ(run.standard_output, kUsageText) << usage.why;
    EXPECT_EQ(run.standard_error, "") << usage.why;
    EXPECT_EQ(NewNames(), Names{}) << usage.why;
  }
}

TEST_P(ProgramTest, XmlIsRefusedWithoutTouchingTheFile) {
  const std::vector<std::string> names = {"app.exe", "missing.exe"};
  for (const std::string& name : names) {
    const ProgramRun run = Run({name, "-o", "xml"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.standard_output, kXmlRefusal);
    EXPECT_EQ(run.standard_error, "");
    EXPECT_EQ(NewNames(), Names{});
  }
}

TEST_P(ProgramTest, TheNameAlonePrintsTheTextReport) {
  const ProgramRun run = Run({"app.exe"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(StartsWith(run.standard_output, "File Name: app.exe\nMD5 Hash: "))
      << run.standard_output;
  EXPECT_EQ(run.standard_output.find("TAG_"), std::string::npos);
  EXPECT_EQ(NewNames(), Names{});
}

TEST_P(ProgramTest, TheTextFileHoldsWhatTheConsoleShows) {
  const ProgramRun console = Run({"dir/app.exe"});
  ASSERT_EQ(console.exit_status, 0);
  const ProgramRun file = Run({"dir/app.exe", "anything", "txt"});
  EXPECT_EQ(file.exit_status, 0);
  EXPECT_EQ(file.standard_output, "");
  EXPECT_EQ(file.standard_error, console.standard_error);
  EXPECT_EQ(NewNames(), Names{"app.exe.txt"});  // in the working directory, not in dir/
  EXPECT_EQ(FileText(dir_.File("app.exe.txt")), Utf16LeBytesOfUtf8(console.standard_output));
  EXPECT_EQ(FileAsConsoleText(dir_.File("app.exe.txt")), console.standard_output);
}

TEST_P(ProgramTest, AnExistingReportFileIsReplaced) {
  dir_.Write("app.exe.txt", std::string(100000, 'x'));
  dir_.Write("app.exe.html", std::string(100000, 'x'));
  const ProgramRun console = Run({"app.exe"});
  ASSERT_EQ(Run({"app.exe", "-o", "txt"}).exit_status, 0);
  ASSERT_EQ(Run({"app.exe", "-o", "html"}).exit_status, 0);
  EXPECT_EQ(FileAsConsoleText(dir_.File("app.exe.txt")), console.standard_output);
  const std::string page = FileText(dir_.File("app.exe.html"));
  EXPECT_TRUE(StartsWith(page, "\xFF\xFE" + Utf16LeBytesOfUtf8(kPageHead)));
  EXPECT_TRUE(EndsWith(page, Utf16LeBytesOfUtf8(kPageEnd)));
}

TEST_P(ProgramTest, HtmlGoesToAPageWithByteOrderMarkHeadAndFooter) {
  const ProgramRun run = Run({"dir/app.exe", "-o", "html"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_EQ(NewNames(), Names{"app.exe.html"});
  const std::string page = FileText(dir_.File("app.exe.html"));
  EXPECT_TRUE(
      StartsWith(page, "\xFF\xFE" + Utf16LeBytesOfUtf8(kPageHead) +
                           Utf16LeBytesOfUtf8("<strong>File Name:</strong> <i>app.exe</i><br/>\n"
                                              "<strong>MD5 Hash:</strong> ")));
  EXPECT_TRUE(EndsWith(page, Utf16LeBytesOfUtf8(kPageEnd)));
  EXPECT_EQ(page.find(Utf16LeBytesOfUtf8("TAG_")), std::string::npos);
}

TEST_P(ProgramTest, AnAmpersandIsEscapedOnThePageButNotInTheFileName) {
  dir_.Write("a&b.exe", image_);
  ASSERT_EQ(Run({"a&b.exe", "-o", "html"}).exit_status, 0);
  const std::string page = FileText(dir_.File("a&b.exe.html"));
  EXPECT_TRUE(
      StartsWith(page.substr(2 + 2 * kPageHead.size()),
                 Utf16LeBytesOfUtf8("<strong>File Name:</strong> <i>a&amp;b.exe</i><br/>\n")));
}

struct NameCase {
  std::string argument;
  std::string base_name;
};

TEST_P(ProgramTest, TheBaseNameNamesTheReportAndItsFile) {
  dir_.Write("sub\\app.exe", image_);  // on Linux, a backslash is part of a file's name
  dir_.Write("100%s%d%%.exe", image_);
  // Not UTF-8: the byte must come back unchanged. Names are UTF-16 on Windows, where a byte that
  // is not UTF-8 is no name at all.
  if (!kOnWindows) dir_.Write("caf\xE9.exe", image_);
  const NameCase cases[] = {
      {"dir/app.exe", "app.exe"},     {"./dir/../dir/app.exe", "app.exe"},
      {"sub\\app.exe", "app.exe"},    {"100%s%d%%.exe", "100%s%d%%.exe"},
      {"caf\xE9.exe", "caf\xE9.exe"}, {"dir/", ""},
      {"missing.exe", "missing.exe"},
  };
  for (const NameCase& name : cases) {
    if (kOnWindows && name.argument == std::string("caf\xE9.exe")) continue;
    const ProgramRun console = Run({name.argument});
    EXPECT_EQ(console.exit_status, 0) << name.argument;
    EXPECT_TRUE(
        StartsWith(console.standard_output, "File Name: " + name.base_name + "\nMD5 Hash: "))
        << name.argument << ": " << console.standard_output;
    const ProgramRun file = Run({name.argument, "-o", "txt"});
    EXPECT_EQ(file.exit_status, 0) << name.argument;
    EXPECT_EQ(FileAsConsoleText(dir_.File(name.base_name + ".txt")), console.standard_output)
        << name.argument;
  }
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, ProgramTest, testing::Values(TARVIL_PROGRAM, TARVIL32_PROGRAM),
                         [](const testing::TestParamInfo<const char*>& param) {
                           return param.index == 0 ? std::string("tarvil")
                                                   : std::string("tarvil32");
                         });

}  // namespace
}  // namespace tarvil::test
