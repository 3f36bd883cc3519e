// Golden reports: both programs on copies of the committed fixtures, compared byte for byte with
// the expected reports beside them (regenerate those with tests/fixtures/update_expected.sh).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "platform/code_page.h"
#include "report/web_address.h"
#include "tests/support/program_run.h"
#include "tests/support/report_files.h"
#include "tests/support/system_facts.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {
namespace {

const char* const kFixtures[] = {"hello64.exe", "hello32.exe", "lib64.dll",
                                 "lib32.dll",   "facts64.dll", "facts32.dll"};

// The copy's write time, 2012-07-02 09:05:03 UTC, and access time, 2037-01-02 03:04:05 UTC. The
// access time lies after the copy's change time, so a relatime mount leaves it alone when the
// program reads the file; update_expected.sh sets the same two times.
constexpr std::int64_t kWriteTime = 1341219903;
constexpr std::int64_t kAccessTime = 2114478245;

// The creation time cannot be set: its value is masked as update_expected.sh masks it.
constexpr std::string_view kTimePlaceholder = "Y.M.D h:m:s";

struct TimeLine {
  std::string_view prefix;
  std::string_view suffix;
};
constexpr TimeLine kConsoleCreationTime = {" Creation Time: ", "  "};
constexpr TimeLine kConsoleAccessTime = {" Last Access Time: ", "  "};
constexpr TimeLine kPageCreationTime = {"<LI>Creation Time: ", "</LI> "};
constexpr TimeLine kPageAccessTime = {"<LI>Last Access Time: ", "</LI> "};

// Replaces the value of the one line "<prefix><time><suffix>" by the placeholder; none when
// there is not exactly one such line or its value is not a time.
std::optional<std::string> MaskTime(const std::string& text, const TimeLine& line) {
  static const std::regex kTimeValue(R"(\d+\.\d+\.\d+ \d+:\d+:\d+)");
  std::string masked;
  int found = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::size_t stop = end == std::string::npos ? text.size() : end;
    const std::string_view current(text.data() + start, stop - start);
    if (current.starts_with(line.prefix) && current.ends_with(line.suffix) &&
        current.size() >= line.prefix.size() + line.suffix.size()) {
      const std::string value(current.substr(
          line.prefix.size(), current.size() - line.prefix.size() - line.suffix.size()));
      if (value != kTimePlaceholder && !std::regex_match(value, kTimeValue)) return std::nullopt;
      masked.append(line.prefix).append(kTimePlaceholder).append(line.suffix);
      ++found;
    } else {
      masked.append(current);
    }
    if (end != std::string::npos) masked.push_back('\n');
    start = stop + 1;
  }
  if (found != 1) return std::nullopt;
  return masked;
}

using GoldenCase = std::tuple<const char*, const char*>;  // program, fixture

class GoldenReportTest : public testing::TestWithParam<GoldenCase> {
 protected:
  void SetUp() override {
    program_ = std::get<0>(GetParam());
    fixture_ = std::get<1>(GetParam());
    if (program_.empty()) GTEST_SKIP() << "tarvil32 is not built here";
    const std::vector<std::uint8_t> bytes = ReadFileBytes(FixturePath(fixture_));
    ASSERT_FALSE(bytes.empty()) << fixture_;
    copy_ = dir_.Write(fixture_, bytes);
    std::filesystem::permissions(
        copy_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                   std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    ASSERT_TRUE(SetFileTimes(copy_, kAccessTime, kWriteTime));
  }

  ProgramRun Run(const std::vector<std::string>& arguments) {
    return RunProgram(program_, arguments, dir_.Path());
  }

  // Masks the creation time of `actual` and, when the file system moved the access time while
  // the program read the copy (a strictatime mount), the access time of both texts too.
  void ExpectSameReport(const std::string& actual, const std::string& expected,
                        const TimeLine& creation, const TimeLine& access) {
    std::optional<std::string> masked_actual = MaskTime(actual, creation);
    ASSERT_TRUE(masked_actual) << "no single creation time line in:\n" << actual;
    std::string compared_expected = expected;
    if (AccessTimeOf(copy_) != kAccessTime) {
      masked_actual = MaskTime(*masked_actual, access);
      const std::optional<std::string> masked_expected = MaskTime(expected, access);
      ASSERT_TRUE(masked_actual && masked_expected) << "no single access time line";
      compared_expected = *masked_expected;
    }
    EXPECT_EQ(*masked_actual, compared_expected);
  }

  std::string program_;
  std::string fixture_;
  TempDir dir_;
  std::string copy_;
};

TEST_P(GoldenReportTest, TheConsoleReportIsTheExpectedOne) {
  const std::string expected = FileText(FixturePath(fixture_ + ".expected"));
  ASSERT_FALSE(expected.empty()) << "missing " << fixture_ << ".expected";
  const ProgramRun run = Run({fixture_});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.standard_error, "");
  ExpectSameReport(run.standard_output, expected, kConsoleCreationTime, kConsoleAccessTime);
}

TEST_P(GoldenReportTest, TheTextFileIsTheExpectedReportInUtf16) {
  const std::string expected = FileText(FixturePath(fixture_ + ".expected"));
  ASSERT_FALSE(expected.empty()) << "missing " << fixture_ << ".expected";
  const ProgramRun run = Run({fixture_, "-o", "txt"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_EQ(run.standard_error, "");
  // No byte-order mark, no terminator: exactly the console text as UTF-16LE code units.
  const std::optional<std::string> text = Utf16LeText(FileText(dir_.File(fixture_ + ".txt")));
  ASSERT_TRUE(text) << "not UTF-16LE";
  ExpectSameReport(*text, expected, kConsoleCreationTime, kConsoleAccessTime);
}

// The page is compared for one fixture: the other pages differ from their text reports only in
// what the markup tests already cover.
class PageGoldenTest : public GoldenReportTest {};

TEST_P(PageGoldenTest, ThePageIsTheExpectedOne) {
  const std::string expected_path = FixturePath(fixture_ + ".html.expected");
  ASSERT_FALSE(ReadFileBytes(expected_path).empty()) << "missing " << fixture_ << ".html.expected";
  const ProgramRun run = Run({fixture_, "-o", "html"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_EQ(run.standard_error, "");
  const std::string page = FileText(dir_.File(fixture_ + ".html"));
  ASSERT_TRUE(page.starts_with("\xFF\xFE")) << "no UTF-16LE byte-order mark";
  const std::optional<std::string> text = Utf16LeText(std::string_view(page).substr(2));
  ASSERT_TRUE(text) << "not UTF-16LE";
  // The expected page is that of a release without a web address; one with an address names it
  // in the footer.
  std::string expected = FileText(expected_path);
  const std::string_view bare_footer = "<!-- Created with Tarvil,  -->";
  const std::size_t footer = expected.rfind(bare_footer);
  ASSERT_NE(footer, std::string::npos) << "no footer in " << fixture_ << ".html.expected";
  expected.replace(footer, bare_footer.size(),
                   "<!-- Created with Tarvil, " TARVIL_WEB_ADDRESS " -->");
  ExpectSameReport(*text, expected, kPageCreationTime, kPageAccessTime);
}

std::string CaseName(const testing::TestParamInfo<GoldenCase>& param) {
  std::string name =
      std::string(std::get<0>(param.param)) == TARVIL_PROGRAM ? "tarvil_" : "tarvil32_";
  for (const char c : std::string(std::get<1>(param.param))) name.push_back(c == '.' ? '_' : c);
  return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GoldenReportTest,
                         testing::Combine(testing::Values(TARVIL_PROGRAM, TARVIL32_PROGRAM),
                                          testing::ValuesIn(kFixtures)),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Fixtures, PageGoldenTest,
                         testing::Combine(testing::Values(TARVIL_PROGRAM, TARVIL32_PROGRAM),
                                          testing::Values("hello64.exe")),
                         CaseName);

}  // namespace
}  // namespace tarvil::test
