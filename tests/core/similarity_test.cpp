// Matching-block similarity: known ratios, the tie rule and the upper bound.
#include "core/similarity.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(Similarity, RatiosOfMatchingBlocks) {
  struct Case {
    std::u32string_view a, b;
    double ratio;
  };
  const Case cases[] = {
      {U"trevelick", U"trevellick", 18.0 / 19},
      {U"Trevelick", U"trevellick", 16.0 / 19},  // letter case counts
      {U"abcd", U"bcda", 0.75},
      {U"xaby", U"abab", 0.5},
      // The longest block "ab" occurs twice in b: the earliest is taken, which
      // leaves nothing to match on its left (the later one would give 6/11).
      {U"tbaxab", U"abtab", 4.0 / 11},
      {U"", U"", 1.0},
      {U"abc", U"", 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(similarity_ratio(c.a, c.b), c.ratio) << std::string(c.a.begin(), c.a.end());
    EXPECT_GE(similarity_bound(c.a, c.b) + 1e-12, c.ratio);
  }
  EXPECT_DOUBLE_EQ(similarity_bound(U"abcd", U"dcba"), 1.0);
  EXPECT_DOUBLE_EQ(similarity_bound(U"aab", U"abb"), 2.0 / 3);
}

}  // namespace
}  // namespace tw
