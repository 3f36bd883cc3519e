// ProgressLine: the counts, the speed and the time left, and what it leaves out while unknown.
#include "scan/progress_line.h"

#include <gtest/gtest.h>

namespace tarvil::test {
namespace {

TEST(ProgressLineTest, ShowsFilesSpeedAndTimeLeft) {
  struct Case {
    ProgressFacts facts;
    std::string line;
  };
  const Case cases[] = {
      {{}, "0 of 0+ files"},
      // While the walk goes on, the total has a "+" and no time is left yet.
      {{.files_done = 12, .files_found = 340, .bytes_read = 5'000'000, .seconds = 2},
       "12 of 340+ files, 2.5 MB/s"},
      // Half the bytes in 30 s: another 30 s.
      {{.files_done = 1234,
        .files_found = 5678,
        .all_found = true,
        .bytes_read = 600'000'000,
        .size_done = 500,
        .size_found = 1000,
        .seconds = 30},
       "1234 of 5678 files, 20.0 MB/s, 0:30 left"},
      {{.files_done = 1,
        .files_found = 2,
        .all_found = true,
        .bytes_read = 1,
        .size_done = 1,
        .size_found = 1000,
        .seconds = 4},
       "1 of 2 files, 0.0 MB/s, 1:06:36 left"},
      // Nothing of the size done yet: no time left to tell.
      {{.files_done = 0, .files_found = 9, .all_found = true, .size_found = 10, .seconds = 1},
       "0 of 9 files, 0.0 MB/s"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressLine(c.facts), c.line);
}

}  // namespace
}  // namespace tarvil::test
