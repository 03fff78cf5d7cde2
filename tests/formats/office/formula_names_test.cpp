// Sheet, defined-name and table-column renames followed through formulas,
// literals redacted, and everything else kept byte for byte.
#include "formats/office/formula_names.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace tw::office {
namespace {

// Literals are redacted by a fixed table; other texts stay.
std::u32string redact_literal(std::u32string_view text) {
  if (text == U"Dana Lee") return U"Mara Chen";
  // Literals arrive here with their doubled quotes already made single, and are returned the same
  // way; doubling them again is left to rewrite_formula.
  if (text == U"say \"Lee\"") return U"say \"Chen\"";
  return std::u32string(text);
}

TEST(FormulaRewrite, SheetRenamesFollowQuotedAndUnquotedReferences) {
  SheetRenames renames = {{U"Smith", U"Jones Data"}, {U"Other", U"Misc"}};
  // With one end renamed and the other not, 'Smith:Other' stays as written. An empty second end,
  // as in 'Smith:', does not hold the rename back.
  SheetRenames only_smith = {{U"Smith", U"Jones Data"}};
  struct Case {
    std::u32string in, out;
    // Points to the table a case uses, so the same formula can be tried with both.
    const SheetRenames* renames;
  } cases[] = {
      {U"=Smith!A1", U"='Jones Data'!A1", &renames},
      {U"='Smith'!A1", U"='Jones Data'!A1", &renames},
      {U"=SUM(Smith!A1:B2)+Smith!C3", U"=SUM('Jones Data'!A1:B2)+'Jones Data'!C3", &renames},
      {U"=SUM('Smith:Other'!A1)", U"=SUM('Jones Data:Misc'!A1)", &renames},
      {U"=SUM('Smith:Other'!A1)", U"=SUM('Smith:Other'!A1)", &only_smith},
      {U"=SUM('Smith:'!A1)", U"=SUM('Jones Data:'!A1)", &only_smith},
      {U"=[1]Smith!A1", U"=[1]Smith!A1", &renames},
      {U"='[Book.xlsx]Smith'!A1", U"='[Book.xlsx]Smith'!A1", &renames},
      {U"=Smithson!A1+MySmith!A1+x.Smith!A1", U"=Smithson!A1+MySmith!A1+x.Smith!A1", &renames},
      {U"=Smith+1", U"=Smith+1", &renames},  // no "!": a name, not a sheet
      {U"='Smith", U"='Smith", &renames},    // never closed: kept as written
      {U"", U"", &renames},
  };
  // A rename needs the whole name in front of "!". Letters, digits and dots join a name, so
  // Smithson, MySmith and x.Smith are other names, and a workbook number in brackets makes the
  // sheet another workbook's.
  for (const Case& c : cases)
    EXPECT_EQ(rewrite_formula(c.in, redact_literal, *c.renames), c.out) << to_utf8(c.in);
}

// A linked workbook's sheet is named as its link lists it: redacted as a
// literal whatever this workbook's own renames.
TEST(FormulaRewrite, LinkedWorkbooksSheetsAreRedactedAsTheirLinkNamesThem) {
  // "Dana Lee" is both a key here and a literal in the fixed table, with different results:
  // "Jones" shows that the rename was used and "Mara Chen" that the literal was.
  SheetRenames renames = {{U"Dana Lee", U"Jones"}};
  // In the second case the quotes move out to enclose the workbook number too. O'Hara is not in
  // the fixed table and keeps its doubled quote.
  struct Case {
    std::u32string in, out;
  } cases[] = {
      {U"='[1]Dana Lee'!B2", U"='[1]Mara Chen'!B2"},
      {U"=[1]'Dana Lee'!B2", U"='[1]Mara Chen'!B2"},
      {U"=SUM('[2]Dana Lee:Dana Lee'!A1)", U"=SUM('[2]Mara Chen:Mara Chen'!A1)"},
      {U"='[1]O''Hara'!A1+[1]Smith!A1", U"='[1]O''Hara'!A1+[1]Smith!A1"},
      {U"='Dana Lee'!A1", U"='Jones'!A1"},  // this workbook's own sheet
      {U"=[1]!Total", U"=[1]!Total"},
  };
  for (const Case& c : cases) EXPECT_EQ(rewrite_formula(c.in, redact_literal, renames), c.out) << to_utf8(c.in);
  // A stand-in a sheet name cannot hold is made valid, as the link's own is.
  auto bracketed = [](std::u32string_view) { return std::u32string(U"[Ross]"); };
  EXPECT_EQ(rewrite_formula(U"='[1]Lee'!A1", bracketed, {}), U"='[1]Ross'!A1");
  // The link's own list of sheets is renamed through this function. It must agree with what
  // formulas get, or a reference would name a sheet that the link does not list.
  EXPECT_EQ(external_sheet_name(U"Lee", bracketed), U"Ross");
}

TEST(FormulaRewrite, NewSheetNamesAreQuotedWhenTheyMustBe) {
  // A1 and r2c3 would read as cells, TRUE as a value, and 1st starts with a digit, so they need
  // quotes. ABCD1 does not, since columns end at the three letters XFD.
  struct Case {
    std::u32string new_name, out;
  } cases[] = {
      {U"Jones", U"=Jones!A1"},        {U"A1", U"='A1'!A1"},           {U"TRUE", U"='TRUE'!A1"},
      {U"r2c3", U"='r2c3'!A1"},        {U"O'Neil", U"='O''Neil'!A1"},  {U"Zoë_1.x", U"=Zoë_1.x!A1"},
      {U"1st", U"='1st'!A1"},          {U"ABCD1", U"=ABCD1!A1"},
  };
  for (const Case& c : cases) {
    SheetRenames renames = {{U"Smith", c.new_name}};
    EXPECT_EQ(rewrite_formula(U"=Smith!A1", redact_literal, renames), c.out) << to_utf8(c.new_name);
  }
}

// The text between the quotes is looked up in its plain form and written back in its formula form,
// so a quote inside it must survive both steps.
TEST(FormulaRewrite, LiteralsAreRedactedWithTheirQuotesDoubled) {
  SheetRenames none;
  EXPECT_EQ(rewrite_formula(U"=IF(A1=\"Dana Lee\",1,0)", redact_literal, none), U"=IF(A1=\"Mara Chen\",1,0)");
  // In the formula the literal is "say ""Lee""". It is looked up as say "Lee", becomes say "Chen",
  // and its two inner quotes are doubled again.
  EXPECT_EQ(rewrite_formula(U"=A1=\"say \"\"Lee\"\"\"", redact_literal, none), U"=A1=\"say \"\"Chen\"\"\"");
  // A literal never closed runs to the end and is closed.
  EXPECT_EQ(rewrite_formula(U"=A1&\"Dana Lee", redact_literal, none), U"=A1&\"Mara Chen\"");
  // Sheet-like text inside a literal is the literal's business only.
  SheetRenames renames = {{U"Smith", U"Jones"}};
  EXPECT_EQ(rewrite_formula(U"=\"Smith!A1\"&Smith!A1", redact_literal, renames), U"=\"Smith!A1\"&Jones!A1");
}

TEST(FormulaRewrite, DefinedNamesFollowInAnyLetterCase) {
  SheetRenames renames = {{U"Old", U"New"}};
  // The keys are in small letters and the name in the formula is folded to match, while the new
  // name is written just as it stands here.
  NameRenames names = {{U"pay_lee", U"Pay_Chen"}, {U"lee", U"Chen"}};
  // What follows or surrounds a word decides whether it is a defined name: "!" makes it a sheet,
  // brackets a column, quotes a text, and a further letter, digit or dot a longer name.
  struct Case {
    std::u32string in, out;
  } cases[] = {
      {U"=SUM(Pay_Lee)", U"=SUM(Pay_Chen)"},
      {U"=pay_lee+1", U"=Pay_Chen+1"},
      {U"=Pay_Lee.x", U"=Pay_Lee.x"},
      {U"='Pay_Lee'!A1", U"='Pay_Lee'!A1"},
      {U"=Pay_Lee!A1", U"=Pay_Lee!A1"},
      {U"=Lee*2+Lee2+xLee", U"=Chen*2+Lee2+xLee"},
      {U"=\"Lee\"&Lee", U"=\"Lee\"&Chen"},
      {U"=[1]!Lee", U"=[1]!Chen"},
      {U"=Sales[Lee]", U"=Sales[Lee]"},  // a column, not the name
      {U"=Old!A1+Lee", U"=New!A1+Chen"},
  };
  for (const Case& c : cases) EXPECT_EQ(rewrite_formula(c.in, redact_literal, renames, names), c.out) << to_utf8(c.in);
}

ColumnRenames sales_columns() {
  ColumnRenames cols;
  // Lists the columns a table is known to have, in small letters. "region" has no rename, and
  // being known here is different from belonging to a table that is not listed.
  cols.table_columns[U"sales"] = {U"lee total", U"lee", U"region"};
  cols.add({U"sales"}, U"Lee Total", U"Chen Total");
  // The order of the add calls matters: for a table that is not listed the first rename of a
  // column counts, so Other[Lee] takes this one and not that of Staff.
  cols.add({U"sales"}, U"Lee", U"Chen, Ltd.");
  cols.table_columns[U"staff"] = {U"lee", U"o'hara"};
  cols.add({U"staff"}, U"Lee", U"Chen Lee");
  cols.add({U"staff"}, U"O'Hara", U"[Ross]");
  return cols;
}

TEST(FormulaRewrite, StructuredReferencesFollowRenamedColumns) {
  ColumnRenames cols = sales_columns();
  SheetRenames none;
  // One pair of brackets is enough for "Chen Lee", but the comma in "Chen, Ltd." calls for a
  // second pair. Brackets within a name are escaped by a quote: [Ross] is written as '[Ross']
  // inside its own pair.
  struct Case {
    std::u32string in, out;
  } cases[] = {
      {U"=Sales[[#This Row],[Lee Total]]", U"=Sales[[#This Row],[Chen Total]]"},
      {U"=Sales[Lee]", U"=Sales[[Chen, Ltd.]]"},
      {U"=SUM(Sales[@Lee])", U"=SUM(Sales[@[Chen, Ltd.]])"},
      {U"=Sales[[Lee Total]:[Lee]]", U"=Sales[[Chen Total]:[Chen, Ltd.]]"},
      {U"=Staff[Lee]", U"=Staff[Chen Lee]"},
      {U"=staff[@[Lee]]", U"=staff[@[Chen Lee]]"},
      {U"=Staff[O''Hara]", U"=Staff[['[Ross']]]"},
      {U"=Staff[Region]", U"=Staff[Region]"},  // a known table's column never takes another's rename
      {U"=Other[Lee]", U"=Other[[Chen, Ltd.]]"},
      {U"=[Lee Total]", U"=[Chen Total]"},
      {U"=Sales[#Totals]", U"=Sales[#Totals]"},
      {U"=Sales[]", U"=Sales[]"},
      {U"=Sales[Lee", U"=Sales[Lee"},
  };
  for (const Case& c : cases) EXPECT_EQ(rewrite_formula(c.in, redact_literal, none, {}, cols), c.out) << to_utf8(c.in);
}

TEST(TableColumns, RenamedToTheirHeaderCellsAndFollowedInFormulas) {
  NameRenames names = {{U"staff_lee", U"Staff_Chen"}};
  // The columns name their tables by the new name, Staff_Chen, while the formulas below still say
  // Staff_Lee. The table of names is passed to both calls to connect the two.
  std::vector<TableColumn> columns = {
      {U"Lee", {U"Staff_Chen", U"Staff_Chen"}, U"Chen"},  // linked to its header cell
      {U"Dana Lee", {U"Staff_Chen", U""}, std::nullopt},  // not linked: redacted as a literal
      {U"Region", {U"Staff_Chen"}, U"Region"},            // header unchanged: no rename
      {U"Lee", {U"Other"}, U"Ross"},                      // a second table's column of the same name
      {U"Notes", {U"Other"}, U""},                        // an empty header is no rename
  };
  ColumnRenames cols;
  // Returns one entry per column in the same order, empty where the column keeps its name, and
  // fills cols on the way. It therefore has to run before the formulas are rewritten.
  auto renamed = table_column_renames(columns, names, redact_literal, cols);
  EXPECT_EQ(renamed, (std::vector<std::optional<std::u32string>>{U"Chen", U"Mara Chen", std::nullopt, U"Ross",
                                                                  std::nullopt}));
  SheetRenames none;
  // Both tables have a column "Lee" with different new names, so each formula shows whether the
  // lookup went by table or by column name alone.
  struct Case {
    std::u32string in, out;
  } cases[] = {
      {U"=SUM(Staff_Lee[Lee])", U"=SUM(Staff_Chen[Chen])"},
      {U"=Staff_Lee[[#This Row],[Dana Lee]]", U"=Staff_Chen[[#This Row],[Mara Chen]]"},
      {U"=Staff_Lee[Region]", U"=Staff_Chen[Region]"},
      {U"=Other[Lee]", U"=Other[Ross]"},
      {U"=Third[Lee]", U"=Third[Chen]"},  // an unknown table takes the first rename of the name
  };
  for (const Case& c : cases) EXPECT_EQ(rewrite_formula(c.in, redact_literal, none, names, cols), c.out) << to_utf8(c.in);
}

TEST(FormulaRewrite, BracketGroupsEndAtTheirOwnClosingBracket) {
  // The result is the position just after the closing bracket: the group opens at 1, the inner
  // pair closes at 5 and the outer one at 7, which gives 8.
  EXPECT_EQ(bracket_end(U"x[a[b]c]d", 1), 8u);
  EXPECT_EQ(bracket_end(U"[a']b]", 0), 6u);  // a quote escapes the bracket after it
  EXPECT_EQ(bracket_end(U"[[a]", 0), 4u);   // never closed
}

TEST(FormulaRewrite, HostileNestingIsKeptWithoutCrashing) {
  SheetRenames renames = {{U"Smith", U"Jones"}};
  NameRenames names = {{U"lee", U"Chen"}};
  // The names to change sit below 10000 open parentheses. A rewriter that called itself for each
  // level could run out of stack here, and both renames must still be made.
  std::u32string deep = U"=" + std::u32string(10000, U'(') + U"Smith!A1+Lee" + std::u32string(10000, U')');
  std::u32string want = U"=" + std::u32string(10000, U'(') + U"Jones!A1+Chen" + std::u32string(10000, U')');
  EXPECT_EQ(rewrite_formula(deep, redact_literal, renames, names), want);

  ColumnRenames cols = sales_columns();
  // Sales[Lee] alone would be renamed, but nested this deep the reference is returned whole and
  // not half changed.
  std::u32string brackets = U"=Sales" + std::u32string(10000, U'[') + U"Lee" + std::u32string(10000, U']');
  EXPECT_EQ(rewrite_formula(brackets, redact_literal, renames, names, cols), brackets);
}

TEST(SheetNames, CleanedAndMadeUnique) {
  // Taken names are in small letters and compared that way, so "JONES" clashes with "jones". With
  // " (2)" taken as well, the next free number is 3.
  std::set<std::u32string> taken = {U"jones", U"jones (2)", std::u32string(31, U'x'),
                                    std::u32string(27, U'x') + U" (2)"};
  // Sheet names may have 31 characters, and the number has to fit within them: 27 letters and the
  // four characters of " (3)". A name with nothing usable left becomes "Sheet".
  struct Case {
    std::u32string in, out;
  } cases[] = {
      {U"Q1/Q2", U"Q1 Q2"},
      {U"  'Lee'  ", U"Lee"},
      {U"[*?]", U"Sheet"},
      {U"Jones", U"Jones (3)"},
      {U"JONES", U"JONES (3)"},
      {std::u32string(40, U'y'), std::u32string(31, U'y')},
      {std::u32string(40, U'x'), std::u32string(27, U'x') + U" (3)"},
  };
  // The set is not added to by the call: "Jones" and then "JONES" both get 3. A caller naming
  // several sheets has to enter each result itself.
  for (const Case& c : cases) EXPECT_EQ(clean_sheet_name(c.in, taken), c.out) << to_utf8(c.in);
}

TEST(DefinedNames, CleanedNeverReadAsCellsAndUnique) {
  // Holds the names in small letters. "Pay Chen" first becomes "Pay_Chen", finds that and the form
  // with 2 in use, and ends as "Pay_Chen3".
  std::set<std::u32string> taken = {U"pay_chen", U"pay_chen2", U"lee", std::u32string(255, U'b')};
  // R2C3, AB12 and a lone c would read as cell references, so they get an underscore at the end. A
  // name starting with a digit gets N in front, and blanks and hyphens become underscores while
  // dots stay.
  struct Case {
    std::u32string new_name, old_name, out;
  } cases[] = {
      {U"R2C3", U"x", U"R2C3_"},
      {U"2024 plan", U"x", U"N2024_plan"},
      {U"AB12", U"x", U"AB12_"},
      {U"ABCD12", U"x", U"ABCD12"},
      {U"c", U"x", U"c_"},
      {U"Zoë.Brandt-Ng", U"x", U"Zoë.Brandt_Ng"},
      {U"", U"x", U"N"},
      {U"Pay Chen", U"x", U"Pay_Chen3"},
      {U"Lee", U"LEE", U"Lee"},  // its own old name is free
      {std::u32string(300, U'a'), U"x", std::u32string(255, U'a')},
      // A long taken name keeps within 255 characters with its number.
      {std::u32string(300, U'b'), U"x", std::u32string(254, U'b') + U"2"},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_xl_name(c.new_name, c.old_name, taken), c.out) << to_utf8(c.new_name);
}

}  // namespace
}  // namespace tw::office
