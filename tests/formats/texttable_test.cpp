// Tables printed as text: found by layout, headed or not, inline labels, and
// columns kept at their character columns after stand-ins change widths.
#include <gtest/gtest.h>

#include "core/text.h"
#include "formats/texttable.h"

namespace tw {
namespace {

std::u32string cell(std::u32string_view t, Range r) { return std::u32string(t.substr(r.first, r.second - r.first)); }

TEST(FindTables, AlignedBlocksNeedThreeLinesThatLineUp) {
  std::u32string two = U"Name      Phone\nJohn Doe  555-1234\n";
  EXPECT_TRUE(find_tables(two).empty());
  std::u32string three = U"Anna Berg   555-1234\nJohn Doe    555-9876\nMia Li       555-0000\n";
  auto t = find_tables(three);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_TRUE(t[0].aligned);
  EXPECT_FALSE(t[0].header);
  EXPECT_EQ(t[0].rows.size(), 3u);
  EXPECT_EQ(cell(three, t[0].rows[1][1]), U"555-9876");
  std::u32string scattered = U"a  b\nccccccc  dd\nee      fffffffffff f\n";
  EXPECT_TRUE(find_tables(scattered).empty());
  std::u32string tabbed = U"a\tb\ncccccc\tdd\nee\t\t\tfffff\n";
  auto tt = find_tables(tabbed);
  ASSERT_EQ(tt.size(), 1u);
  EXPECT_FALSE(tt[0].aligned);
}

TEST(FindTables, HeaderRulesAndBlockEnds) {
  std::u32string text =
      U"Name        Staff ID\n"
      U"----------  --------\n"
      U"Anna Berg   10234\n"
      U"John Doe    20456\n"
      U"\n"
      U"Mia Li      30000\n";
  auto t = find_tables(text);
  ASSERT_EQ(t.size(), 1u);
  ASSERT_TRUE(t[0].header);
  EXPECT_EQ((*t[0].header)[1], U"Staff ID");
  EXPECT_EQ(t[0].rows.size(), 2u);
  EXPECT_EQ(t[0].lines.size(), 3u);  // the rule line is not among them
  std::u32string all_labels = U"Name     City\nStreet   Town\nRoad     Place\n";
  auto l = find_tables(all_labels);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_FALSE(l[0].header);
}

// A rule is one long stroke; a line of a long run that ends in another
// character is text, found as such at once (it once ran out of pattern
// matching and failed the file).
TEST(FindTables, ALongStrokeIsARuleUntilAnotherCharacterEndsIt) {
  for (bool ruled : {true, false}) {
    std::u32string stroke = std::u32string(300, U'_') + (ruled ? U"" : U"/_");
    std::u32string text = U"Name        Staff ID\n" + stroke + U"\nAnna Berg   10234\nJohn Doe    20456\nMia Li      30000\n";
    auto t = find_tables(text);
    ASSERT_EQ(t.size(), 1u) << ruled;
    EXPECT_EQ(t[0].header.has_value(), ruled);
  }
}

TEST(FindTables, Markdown) {
  std::u32string headed = U"| Name | Phone |\n|---|---|\n| Anna \\| Berg | 555 |\n";
  auto t = find_tables(headed);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].rows.size(), 1u);
  EXPECT_EQ(cell(headed, t[0].rows[0][0]), U"Anna \\| Berg");
  EXPECT_TRUE(find_tables(U"| a | b |\n| c | d |\n").empty());
  EXPECT_EQ(find_tables(U"| a | b |\n| c | d |\n| e | f |\n").size(), 1u);
}

TEST(FindTables, TooManyLinesGiveNoTables) {
  std::u32string big;
  for (int i = 0; i < 20001; ++i) big += U"a  b\n";
  EXPECT_TRUE(find_tables(big).empty());
}

TEST(Heady, ShortLabelsAreAHeader) {
  EXPECT_TRUE(heady({U"Name", U"Phone", U"City"}));
  EXPECT_FALSE(heady({U"Anna Berg", U"555-1234"}));
  EXPECT_FALSE(heady({U"a@b.c", U"Name"}));
  EXPECT_FALSE(heady({U"", U"  "}));
}

TEST(InlineLabel, CommonLabelBeforeNumbers) {
  auto r = inline_label({U"Employee ID 12345", U"employee id: 22", U"", U"EMPLOYEE ID #9"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->label, U"Employee ID");
  EXPECT_EQ(r->offsets, (std::vector<size_t>{12, 13, 0, 13}));
  EXPECT_FALSE(inline_label({U"Employee ID 1", U"Employee ID 2"}));
  EXPECT_FALSE(inline_label({U"Employee ID 1", U"Employee ID 2", U"Employee ID none"}));
  // Cells of one long word without a digit are no label, found at once (they
  // once ran out of pattern matching and failed the file).
  const std::u32string word(8000, U'a');
  EXPECT_FALSE(inline_label({word, word, word}));
}

TEST(Realign, ColumnsStayAtTheirCharacterColumns) {
  std::u32string orig = U"Anna Berg     555-1234  Oslo\nJohn Doe      555-9876  Bergen\nMia Li        555-0000  Bodo\n";
  auto tables = find_tables(orig);
  ASSERT_EQ(tables.size(), 1u);
  std::u32string changed = U"Anna Bergmann     555-1234  Oslo\nJohn Doe      555-9876  Bergen\nMia Li        555-0000  Bodo\n";
  EXPECT_EQ(realign(orig, changed, tables),
            U"Anna Bergmann  555-1234  Oslo\nJohn Doe      555-9876  Bergen\nMia Li        555-0000  Bodo\n");
  // A gap of three: two blanks stay and the rest of the line moves.
  std::u32string o2 = U"Anna   1  x\nJohn   2  y\nMia    3  z\n";
  std::u32string n2 = U"Annabel   1  x\nJohn   2  y\nMia    3  z\n";
  EXPECT_EQ(realign(o2, n2, find_tables(o2)), U"Annabel  1  x\nJohn   2  y\nMia    3  z\n");
  // Tabbed tables are never re-laid.
  std::u32string o3 = U"a\tb\nc\td\ne\tf\n";
  std::u32string n3 = U"aaa\tb\nc\td\ne\tf\n";
  EXPECT_EQ(realign(o3, n3, find_tables(o3)), n3);
}

TEST(TableGaps, StartsOfColumnGaps) {
  std::u32string t = U"Anna Berg   555\nJohn Doe    556\nMia Li      557\n";
  auto g = table_gaps(t);
  EXPECT_EQ(g.count(9), 1u);
  EXPECT_EQ(g.size(), 3u);
}

TEST(TableGaps, AHeaderOverOneOrTwoRowsKeepsItsColumns) {
  struct Case {
    const char32_t* text;
    size_t gaps;
  };
  const Case cases[] = {
      {U"Last name   First name   Department\nHALVIK      INGRID       Finance\n", 4},
      {U"Employee name      Department\nIngrid Halvik      Finance\nTomas Berg         Sales\n", 3},
      {U"Surname    Dept\n Halvik    Sales\n", 2},                      // one column off
      {U"Surname    Dept\nHalvik       Sales\n", 0},                    // not lined up
      {U"We met the Board  Tuesday.\nIt agreed  a plan on Monday.\n", 0},  // justified prose
      {U"Surname    Dept\n\nHalvik     Sales\n", 0},                    // not the next line
      {U"Last name\tFirst name\tDepartment\nHALVIK\t\tINGRID\t\tFinance\n", 4},  // tab stops
      {U"Surname\tDept\nHalvik       Sales\n", 0},                    // one line tabbed, one not
  };
  for (const Case& c : cases) EXPECT_EQ(table_gaps(c.text).size(), c.gaps) << to_utf8(c.text);
}

}  // namespace
}  // namespace tw
