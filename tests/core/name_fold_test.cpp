// Name folding, initials, tiers and the small name tests.
#include "core/name_fold.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace tw::detail {
namespace {

// Checks how names are reduced to plain ASCII letters and the small decisions made from a name's
// spelling. Characters without an ASCII form vanish in the fold, so a wholly Cyrillic or Chinese
// name folds to an empty string, and code that uses the fold has to cope with that. The functions
// are called directly, without a key or a fixture.
TEST(NameFold, FoldsToAsciiKeepingCase) {
  const std::pair<std::u32string, std::u32string> cases[] = {
      {U"Dvořáková", U"Dvorakova"}, {U"Þóra", U"Thora"},   {U"Straße", U"Strasse"}, {U"O\u2019Brien", U"O'Brien"},
      {U"ﬁ", U"fi"},                {U"Иван", U""},         {U"李", U""},             {U"Ægir", U"AEgir"},
      {U"Łódź", U"Lodz"},           {U"ı", U"i"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(_fold(in), out);
  // Unlike the fold, this also drops the apostrophe and the hyphen.
  EXPECT_EQ(_ascii_word(U"O'Brien-Smith"), U"OBrienSmith");
}

// Words of Latin, Greek and Cyrillic letters fold letter by letter; any other
// character sends the word to the normaliser whole. A Hebrew letter, which
// folds to nothing, forces that road, and both must agree.
TEST(NameFold, LetterByLetterFoldAgreesWithTheWholeWord) {
  // The list includes combining marks after a letter, stacked, and in front with no base letter,
  // as well as ligatures that fold to two letters.
  const std::u32string words[] = {U"Dvořáková",     U"e\u0301",       U"o\u0308\u0301x", U"\u0301a",  U"ǅenan",
                                  U"ŉ",             U"ĳssel",         U"Þórðr",          U"Œuvre",     U"Ærø",
                                  U"\u00B5\u00BD", U"Αθήνα",  U"Ёлка Й",          U"Ǖǚ\u0345", U"\u00AA\u00B2ſ"};
  for (const std::u32string& w : words) EXPECT_EQ(_fold(w), _fold(w + U"\u05D0")) << to_utf8(w);
}

TEST(NameFold, InitialFallsBackToTheKeyItself) {
  EXPECT_EQ(_ini(U"Þóra"), U"T");
  EXPECT_EQ(_ini(U"Ørsted"), U"O");
  EXPECT_EQ(_ini(U"o'brien"), U"O");
  // The fold of this name is empty, so the initial is the key's own first letter in upper case.
  EXPECT_EQ(_ini(U"иван"), U"И");
  EXPECT_EQ(_ini(U"Ægir"), U"A");
  // An empty key gives an empty string, so a caller must not index the result unchecked.
  EXPECT_EQ(_ini(U""), U"");
}

// The result is empty for a name already in ASCII and for one with any letter outside Latin. A
// curly apostrophe alone is enough to make a name non-ASCII.
TEST(NameFold, LatinFoldOnlyForNonAsciiLatinNames) {
  EXPECT_FALSE(_latin_fold(U"jose"));
  EXPECT_EQ(_latin_fold(U"josé"), U"jose");
  EXPECT_EQ(_latin_fold(U"siân"), U"sian");
  EXPECT_EQ(_latin_fold(U"josé-maría"), U"jose-maria");
  EXPECT_EQ(_latin_fold(U"o\u2019brien"), U"o'brien");
  EXPECT_FALSE(_latin_fold(U"иван"));
  EXPECT_FALSE(_latin_fold(U"李"));
  EXPECT_FALSE(_latin_fold(U"abcд"));  // Latin and Cyrillic mixed
}

TEST(NameFold, SmallTests) {
  EXPECT_EQ(_len_bucket(U""), "0");
  EXPECT_EQ(_len_bucket(U"abcde"), "1");
  // Eight letters are the last of bucket 2; nine start bucket 3.
  EXPECT_EQ(_len_bucket(U"abcdefgh"), "2");
  EXPECT_EQ(_len_bucket(U"abcdefghi"), "3");
  EXPECT_TRUE(_sur_fem(U"Nováková", "cs"));
  EXPECT_TRUE(_sur_fem(U"kowalska", "pl"));
  EXPECT_FALSE(_sur_fem(U"smith", "us"));
  // Two shared letters are too few to count as overlap, but the three of Ann are enough.
  EXPECT_FALSE(_overlap(U"Al", U"Alan"));
  EXPECT_TRUE(_overlap(U"Ann", U"Annabel"));
  EXPECT_TRUE(_overlap(U"José", U"jose"));
}

TEST(NameFold, SplitListAtBarsOrBlanks) {
  // With a bar as separator the blanks around each piece are trimmed, but the one inside New York
  // stays.
  EXPECT_EQ(_split_list(U"New York|\nLos Angeles", U'|'), (std::vector<std::u32string>{U"New York", U"Los Angeles"}));
  EXPECT_EQ(_split_list(U"Leeds\nYork  ", U' '), (std::vector<std::u32string>{U"Leeds", U"York"}));
  EXPECT_TRUE(_split_list(U" | ", U'|').empty());
}

TEST(NameFold, TiersHoldEachLetterOnce) {
  std::string all;
  for (auto t : SURNAME_TIERS) all += t;
  // Sorting the joined tiers lets one comparison catch both a missing letter and a repeated one.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(TIER_OF(U'Q'), "IYZQU");
  EXPECT_TRUE(TIER_OF(U'é').empty());
}

}  // namespace
}  // namespace tw::detail
