// VisitedDirectories against std::set: the same answer to every insertion, across merges.
#include "scan/visited_directories.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace tarvil::test {
namespace {

TEST(VisitedDirectoriesTest, AnswersEveryInsertionAsASetDoes) {
  std::mt19937_64 random(3);
  for (const std::uint64_t domain : {10ull, 5000ull, 1ull << 40}) {
    VisitedDirectories visited;
    std::set<platform::FileIdentity> model;
    for (int n = 0; n < 3 * static_cast<int>(VisitedDirectories::kNewest) + 17; ++n) {
      const platform::FileIdentity identity{random() % 3, random() % domain};
      ASSERT_EQ(visited.Insert(identity), model.insert(identity).second) << "domain " << domain;
    }
    EXPECT_EQ(visited.Size(), model.size());
  }
}

}  // namespace
}  // namespace tarvil::test
