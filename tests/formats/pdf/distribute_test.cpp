// A stand-in divided over the pieces its value was drawn in: whole words by
// count, a too-short stand-in cut at blanks or hyphens by length, a word
// broken at a line end broken at about the same share of its length.
#include "formats/pdf/distribute.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"

namespace tw::pdf {
namespace {

TEST(Distribute, StandInDividedOverThePiecesOfItsValue) {
  struct Case {
    const char* name;
    std::u32string now;
    std::vector<std::u32string> olds, want;
  };
  const std::vector<Case> cases = {
      {"one piece takes it whole", U"Jane Doe", {U"John Smith"}, {U"Jane Doe"}},
      {"a word per wrapped word", U"Jane Doe", {U"John", U"Smith"}, {U"Jane", U"Doe"}},
      {"the last piece takes the rest", U"Anna Maria Lind", {U"John", U"Smith"}, {U"Anna", U"Maria Lind"}},
      {"cut after the hyphen nearest the share", U"Lind-Hovde", {U"Smithe", U"Jone"}, {U"Lind-", U"Hovde"}},
      {"no place to cut: the first piece takes it", U"Madonna", {U"John", U"Smith"}, {U"Madonna", U""}},
      {"surname broken after 8 of 12 letters: 9 letters cut after 6", U"Jane Henriksen",
       {U"John Thornbur-", U"yham"}, {U"Jane Henrik-", U"sen"}},
      {"a short surname goes whole to the first line", U"Jane Lind", {U"John Thornbur-", U"yham"},
       {U"Jane Lind", U""}},
      {"cut right after a dot near the share", U"abcd.efghij", {U"abcdefg-", U"hijk"}, {U"abcd.-", U"efghij"}},
      {"hyphen before a capital is a real hyphen", U"Jane Doe", {U"Smith-", U"Jones"}, {U"Jane", U"Doe"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::u32string> got = distribute(c.now, c.olds);
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(to_utf8(got[k]), to_utf8(c.want[k])) << k;
  }
}

TEST(Distribute, HyphenatedBreaksNeedAsManyWords) {
  EXPECT_FALSE(distribute_hyphenated(U"Jane Anna Doe", {U"John Thorn-", U"bury"}, {true}));
  EXPECT_FALSE(distribute_hyphenated(U"", {U"John Thorn-", U"bury"}, {true}));
}

}  // namespace
}  // namespace tw::pdf
