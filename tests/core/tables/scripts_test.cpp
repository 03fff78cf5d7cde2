// The script table and its lookups, and the same-script names drawn against it.
#include <algorithm>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "core/tables/script_ranges.h"
#include "core/tables/scripts.h"
#include "helpers.h"

namespace tw {
namespace {

using namespace script_ranges;

TEST(ScriptRanges, RowsInDecisionOrder) {
  std::string codes;
  // The order of the rows is part of the contract, so the codes are joined into one string, which
  // makes a swapped pair as visible as a missing row.
  for (const Script& s : *SCRIPTS) codes += std::string(s.code) + " ";
  EXPECT_EQ(codes, "ko ja zh th he ar deva beng guru gujr orya taml telu knda mlym sinh ka el hy ");
  // Nine of the ten Indic scripts are listed here; Sinhala is the one left out, though it still
  // belongs to the "indic" group below.
  EXPECT_EQ(std::size(PARALLEL_INDIC), 9u);
  EXPECT_EQ(std::count(std::begin(PARALLEL_INDIC), std::end(PARALLEL_INDIC), "sinh"), 0);
}

TEST(ScriptRanges, BodiesWriteRangesAndSingleCodePoints) {
  // A range is written as first, hyphen, last. A range of one code point is written once, as
  // U+3005 shows at the end.
  EXPECT_EQ(letters("ja"), U"\u3040-\u309F\u30A0-\u30FF\u3005");
  EXPECT_EQ(letters("deva"), U"\u0900-\u097F");
  EXPECT_EQ(block_start("deva"), U'\u0900');
  EXPECT_EQ(block_start("ko"), U'\uAC00');
  EXPECT_THROW(letters("latn"), std::out_of_range);
}

TEST(ScriptRanges, GroupsInOrderOfTheirFirstRow) {
  const auto& g = groups();
  std::string order;
  for (const auto& [name, body] : g) order += name + " ";
  EXPECT_EQ(order, "cjk th he ar indic ka el hy ");
  // The ten Indic bodies joined run from U+0900 to U+0DFF without gaps.
  std::u32string expected;
  // Each block is 0x80 code points wide, so ten steps lead from 0x0900 to 0x0E00, and the first
  // piece is U+0900 to U+097F.
  for (char32_t start = 0x0900; start < 0x0E00; start += 0x80) expected += {start, U'-', char32_t(start + 0x7F)};
  // Index 4 is "indic", the fifth name in the order checked above.
  EXPECT_EQ(g[4].second, expected);
  std::u32string all;
  for (const Script& s : *SCRIPTS) all += letters(s.code);
  EXPECT_EQ(all_letters(), all);
}

// Both ends of a range belong to it.
bool in_script(const Script& s, char32_t c) {
  return std::any_of(s.letters.begin(), s.letters.end(), [c](auto r) { return c >= r.first && c <= r.second; });
}

// The reference points into the table itself. An unknown code throws, so a wrong code in the name
// lists fails the test instead of being checked against some other script.
const Script& row(std::string_view code) {
  for (const Script& s : *SCRIPTS)
    if (s.code == code) return s;
  throw std::out_of_range("no script");
}

TEST(ScriptNames, CountsPerScript) {
  struct Row {
    const char* code;
    std::size_t m, f, s, p;
  };
  const Row rows[] = {{"zh", 168, 192, 455, 0},  {"ja", 30, 21, 50, 0},     {"ko", 56, 65, 44, 0},
                      {"th", 250, 250, 250, 19}, {"he", 311, 353, 391, 0},  {"ar", 664, 227, 416, 9},
                      {"deva", 450, 436, 216, 10}, {"beng", 93, 76, 68, 10}, {"taml", 453, 533, 958, 0},
                      {"ka", 110, 156, 479, 0},  {"el", 364, 442, 1416, 0}, {"hy", 178, 149, 620, 0}};
  const auto& names = *scripts::SCRIPT_NAMES;
  // Must stop the test on a mismatch, because the loop indexes rows by the position of names.
  ASSERT_EQ(names.size(), std::size(rows));
  std::size_t all = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto& n = names[i];
    EXPECT_EQ(n.code, rows[i].code);
    EXPECT_EQ(n.male.size(), rows[i].m) << n.code;
    EXPECT_EQ(n.female.size(), rows[i].f) << n.code;
    EXPECT_EQ(n.surnames.size(), rows[i].s) << n.code;
    EXPECT_EQ(n.prefixes.size(), rows[i].p) << n.code;
    all += n.male.size() + n.female.size() + n.surnames.size() + n.prefixes.size();
  }
  EXPECT_EQ(all, 11438u);
}

TEST(ScriptNames, EveryNameIsWrittenInItsScriptAndListsAreSorted) {
  for (const auto& n : *scripts::SCRIPT_NAMES) {
    const Script& own = row(n.code);
    for (const WordList* list : {&n.male, &n.female, &n.surnames, &n.prefixes}) {
      // The order is by bytes, as std::string compares. The binary search in the next test depends
      // on it.
      EXPECT_TRUE(std::is_sorted(list->begin(), list->end())) << n.code;
      for (const std::string& name : *list) {
        std::u32string u = from_utf8(name);
        for (char32_t c : u) {
          // The Japanese row holds only kana and U+3005, so kanji are checked against the Chinese
          // row. Hebrew names may also contain a hyphen or either form of apostrophe; for other
          // scripts these count as errors.
          bool ok = in_script(own, c) || (n.code == "ja" && in_script(row("zh"), c)) ||
                    (n.code == "he" && (c == U'-' || c == U'\'' || c == U'\u2019'));
          EXPECT_TRUE(ok) << n.code << " " << name;
        }
      }
    }
  }
}

TEST(ScriptNames, NamesOfBothGendersStandInBothLists) {
  // The position is fixed, so the code is asserted before anything is counted; a reordered table
  // then fails here and not with a puzzling number.
  const auto& he = (*scripts::SCRIPT_NAMES)[4];
  ASSERT_EQ(he.code, "he");
  std::size_t both = 0;
  // Each hit adds 1, so the sum counts male names that are also listed as female.
  for (const std::string& n : he.male) both += std::binary_search(he.female.begin(), he.female.end(), n);
  EXPECT_EQ(both, 74u);
  bool joined = std::any_of(he.surnames.begin(), he.surnames.end(),
                            [](const std::string& s) { return s.find('\'') != std::string::npos || s.find('-') != std::string::npos; });
  EXPECT_TRUE(joined);
}

}  // namespace
}  // namespace tw
