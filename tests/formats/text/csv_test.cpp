// Delimited tables: bytes outside replaced values stay as they were, the
// header row is found below a preamble, header cells are labels, stand-ins
// are quoted as the cell needs, name-part columns make full names, and a big
// table read in blocks sweeps values known in one block into the others.
#include "formats/text/csv.h"

#include <gtest/gtest.h>

#include "tests/formats/text/fake_engine.h"

namespace tw {
namespace {

using testing::TypedFake;

bool planned_with(const TypedFake& fake, std::u32string_view piece) {
  for (const auto& t : fake.planned)
    if (t.find(piece) != std::u32string::npos) return true;
  return false;
}

TEST(CsvTables, NothingFoundComesBackByteForByte) {
  const char32_t* cases[] = {
      U"a,b,c\r\n1,\"x \"\"y\"\" z\",3\r\n",
      U"a;b\n1;2",
      U"\"unterminated,1\n2,3",
      U"",
      U"\n\n",
      U"a|b|c\r\n\r\n1|2|3\r",
  };
  for (const char32_t* text : cases) {
    TypedFake fake{};
    FileStats stats;
    EXPECT_EQ(redact_csv(text, fake.get(), &stats), text) << to_utf8(text);
    EXPECT_EQ(stats.replacements, 0);
  }
}

TEST(CsvTables, CellScannerRules) {
  auto t = detail::_csv_cells(U"a,\"b,\"\"c\"\"\"x,d\r\ne\rf\n\n", U',');
  ASSERT_EQ(t.row_count(), 4u);  // a CR alone ends a row; a blank line is a row of one empty cell
  EXPECT_EQ(t.rows[1] - t.rows[0], 3u);
  EXPECT_TRUE(t.cells[1].quoted);
  EXPECT_EQ(t.cells[1].end - t.cells[1].start, 10u);  // the text after the closing quote belongs to the cell
  EXPECT_EQ(detail::_csv_cells(U"", U',').row_count(), 1u);
  auto [units, dec] = detail::_csv_value_units(U"\"x \"\"y\"\"\" tail", true);
  EXPECT_EQ(dec, U"x \"y\"");
}

TEST(CsvTables, HeaderRowBelowAPreamble) {
  std::u32string text =
      U"Statement\nHolder:,Jane Roe\n\nDate,Description,Amount,Balance\n"
      U"2030-01-02,Coffee,-3.50,100.00\n2030-01-03,Books,-12.00,88.00\n";
  TypedFake fake{{{U"Jane Roe", "PERSON"}}};
  std::u32string out = redact_csv(text, fake.get(), nullptr);
  EXPECT_EQ(out.substr(0, 28), U"Statement\nHolder:,Mia Kent\n\n");
  EXPECT_TRUE(planned_with(fake, U"Holder: Jane Roe"));
  EXPECT_TRUE(planned_with(fake, U"Description: Coffee"));
  std::vector<std::vector<std::u32string>> quarters{{U"Total", U"Q1 2024", U"Q2 2024"}, {U"a", U"1", U"2"}, {U"b", U"3", U"4"}};
  EXPECT_EQ(detail::_csv_header_row(quarters), 0u);
  EXPECT_FALSE(detail::_csv_heady(quarters[0]));
}

// A timesheet laid out under a letterhead: the firm's name row (one cell of
// a wider table) is no header, the header below it is found, and the firm's
// street and town stay while the same lines under a person's name go.
TEST(CsvTables, ALetterheadAboveTheHeaderKeepsTheFirmsAddress) {
  for (const char32_t* top : {U"Kestrel Widgets Ltd", U"Jane Roe"}) {
    const std::u32string text = std::u32string(top) +
                                U",,\n12 High Street,,\nOssett WF5 9DL,,\n,,\nName,Hours,Rate\nJane Roe,12,15.50\n"
                                U"Zoë Müller,9,15.50\n";
    TypedFake fake{{{U"Jane Roe", "PERSON"}, {U"Zoë Müller", "PERSON"}, {U"12 High Street", "STREET_ADDRESS"},
                    {U"Ossett", "CITY"}, {U"WF5 9DL", "ZIP"}}};
    const std::u32string out = redact_csv(text, fake.get(), nullptr);
    const bool firm = std::u32string(top) != U"Jane Roe";
    for (const char32_t* own : {U"\n12 High Street,,\n", U"\nOssett WF5 9DL,,\n"})
      EXPECT_EQ(out.find(own) != std::u32string::npos, firm) << to_utf8(out);
    EXPECT_NE(out.find(U"\nName,Hours,Rate\nMia Kent,12,15.50\nÅsa Öberg,9,15.50\n"), std::u32string::npos) << to_utf8(out);
    EXPECT_TRUE(planned_with(fake, U"Name: Jane Roe")) << to_utf8(top);
  }
  std::vector<std::vector<std::u32string>> titled{
      {U"Staff list", U"", U""}, {U"Name", U"Dept", U"Email"}, {U"a", U"b", U"c"}, {U"d", U"e", U"f"}};
  EXPECT_EQ(detail::_csv_header_row(titled), 1u);
}

TEST(CsvTables, AFormOfLabelAndValueRowsHasNoHeaderRow) {
  struct Case {
    const char32_t* text;
    const char32_t* kept;     // a cell that must come back as written
    const char32_t* planned;  // a value read under its own row's label
  };
  const Case cases[] = {
      {U"Last name,HALVIK\nFirst name,INGRID\nDepartment,Finance\n", U"Department,Finance", U"First name: INGRID"},
      {U"Surname:\tHalvik\nForename:\tIngrid\nTeam:\tFinance\n", U"Team:\tFinance", U"Forename: Ingrid"},
      {U"Name,Ingrid Halvik\nEmail,ingrid@example.org\nDepartment,Finance\n", U"Department,Finance", U"Email: ingrid@example.org"},
  };
  for (const Case& c : cases) {
    TypedFake fake{{{U"HALVIK", "PERSON"}, {U"INGRID", "PERSON"}, {U"Halvik", "PERSON"}, {U"Ingrid", "PERSON"}}};
    std::u32string out = redact_csv(c.text, fake.get(), nullptr, std::u32string_view(c.text).find(U'\t') == std::u32string_view::npos ? ".csv" : ".tsv");
    EXPECT_NE(out.find(c.kept), std::u32string::npos) << to_utf8(out);
    EXPECT_TRUE(planned_with(fake, c.planned)) << to_utf8(c.text);
  }
  // A header of labels over people's rows stays a header.
  std::vector<std::vector<std::u32string>> people{{U"Name", U"Email"}, {U"Ingrid Halvik", U"ih@example.org"}, {U"Tomas Berg", U"tb@example.org"}};
  EXPECT_FALSE(detail::_csv_label_rows(people));
}

TEST(CsvTables, StandInsAreQuotedAsTheCellNeeds) {
  TypedFake fake{{{U"Jane Roe", "PERSON"}}};
  fake.words[U"Roe"] = U"Kent, \"K\"";
  EXPECT_EQ(redact_csv(U"Name,Team\nJane Roe,Sales\n\"Jane Roe\",Ops\n", fake.get(), nullptr),
            U"Name,Team\n\"Mia Kent, \"\"K\"\"\",Sales\n\"Mia Kent, \"\"K\"\"\",Ops\n");
}

TEST(CsvTables, StandInsLandOnTheirValuesInCellsWithWideGaps) {
  // Exports pad a cell's parts with two or more blanks (an address line,
  // aligned notes); the stand-in must replace the value, not a shifted piece.
  struct Case {
    const char32_t* in;
    const char32_t* out;
  };
  const Case cases[] = {
      {U"Note\nMet  Jane Roe  today\n", U"Note\nMet  Mia Kent  today\n"},
      {U"Note\n\"Met  Jane Roe,  today\"\n", U"Note\n\"Met  Mia Kent,  today\"\n"},
      {U"Address\n\"Hill   Farm  Jane Roe  Kent\"\n", U"Address\n\"Hill   Farm  Mia Kent  Kent\"\n"},
  };
  for (const Case& c : cases) {
    TypedFake fake{{{U"Jane Roe", "PERSON"}}};
    EXPECT_EQ(redact_csv(c.in, fake.get(), nullptr), c.out) << to_utf8(c.in);
  }
  // A table read in blocks: the second block's cell takes the value known in
  // the first through the sweep, with the same positions.
  TypedFake fake{{{U"Jane Roe", "PERSON"}}};
  fake.max_hits = 1;
  std::u32string out = detail::_redact_csv_blocks(U"Name,Note\nJane Roe,a\nX Y,b\nP Q,c\nx,Met  Jane Roe  today\n",
                                                  fake.get(), nullptr, ".csv", 4);
  EXPECT_EQ(out, U"Name,Note\nMia Kent,a\nX Y,b\nP Q,c\nx,Met  Mia Kent  today\n");
}

TEST(CsvTables, NamePartColumnsMakeFullNames) {
  TypedFake fake{{{U"Ana", "PERSON"}, {U"Lopez", "PERSON"}}};
  FileStats stats;
  std::u32string out = redact_csv(U"First name;Last name;Phone\nAna;Lopez;555 0100\nJo;Ng;555 0101\n", fake.get(), &stats);
  EXPECT_EQ(out.substr(0, 37), U"First name;Last name;Phone\nEva;Ortega");
  // Jo and Ng are completed as persons by their strong name-part labels.
  EXPECT_EQ(fake.added, (std::vector<std::u32string>{U"Ana Lopez", U"Jo Ng"}));
}

TEST(CsvTables, ANameColumnOfThingsIsKeptWhereNoCellTellsOfAPerson) {
  const std::pair<const char32_t*, const char32_t*> cases[] = {
      {U"name,count\nwebhooks,1\ndevops,2\n", U"name,count\nwebhooks,1\ndevops,2\n"},
      {U"team,Name\nA,kyc-onboarding\n", U"team,Name\nA,kyc-onboarding\n"},
      {U"name,email\nrokonkwo,\n", U"name,email\nVrokonkwo,\n"},
      {U"name,note\nrokonkwo,mail r@x.com\nwebhooks,\n", U"name,note\nVrokonkwo,mail r@x.com\nwebhooks,\n"},
      {U"name,owner_name\nrokonkwo,Ruth\nwebhooks,\n", U"name,owner_name\nVrokonkwo,Ruth\nwebhooks,\n"},
  };
  for (const auto& [in, want] : cases) {
    TypedFake fake{};
    fake.name_logins = true;
    EXPECT_EQ(redact_csv(in, fake.get(), nullptr), want) << to_utf8(in);
  }
}

TEST(CsvTables, HeaderWordsStayNamesOrBecomeLabels) {
  TypedFake fake{{{U"Lopez", "PERSON"}, {U"Nakamura", "PERSON"}, {U"Anschrift", "PERSON"}}};
  std::u32string out = redact_csv(U"Month,Lopez,Nakamura,Anschrift,Sum\nJan,1,2,x,3\nFeb,4,5,y,9\n", fake.get(), nullptr);
  EXPECT_EQ(out.substr(0, out.find(U'\n')), U"Month,Ortega,Sato,Anschrift,Sum");
}

TEST(CsvTables, HeadersOfSeveralWordsKeepTheirLabelWords) {
  // Export headers such as "Billing Street" or "Address 1 - Formatted" name
  // a column; a renamed header breaks the import of the copy. A whole full
  // name, a listed name or a name the data holds stays a person.
  struct Case {
    const char32_t* header;
    const char32_t* out;
  };
  const Case cases[] = {
      {U"Billing Street,Shipping Street,Phone", U"Billing Street,Shipping Street,Phone"},
      {U"Name,Address 1 - Formatted,Notes", U"Name,Address 1 - Formatted,Notes"},
      {U"Month,Jane Roe,Sales - Lopez", U"Month,Mia Kent,Sales - Ortega"},
      {U"Month,Sales - Quarrel,Phone", U"Month,Sales - WQuarrel,Phone"},  // a name the data holds
  };
  for (const Case& c : cases) {
    TypedFake fake{{{U"Billing Street", "STREET_ADDRESS"},
                    {U"Shipping Street", "STREET_ADDRESS"},
                    {U"Formatted", "PERSON"},
                    {U"Jane Roe", "PERSON"},
                    {U"Lopez", "PERSON"},
                    {U"Quarrel", "PERSON"}}};
    std::u32string text = std::u32string(c.header) + U"\nJan,Quarrel,1\nFeb,home,2\n";
    std::u32string out = redact_csv(text, fake.get(), nullptr);
    EXPECT_EQ(out.substr(0, out.find(U'\n')), c.out) << to_utf8(c.header);
  }
}

TEST(CsvTables, TsvSplitsOnTabs) {
  EXPECT_EQ(detail::_sniff_delim(U"a,b\tc,d\n1,2\t3,4\n", ".tsv"), U'\t');
  EXPECT_EQ(detail::_sniff_delim(U"a;b;c\n1;2;3\n", ".csv"), U';');
  EXPECT_EQ(sniff_delimiter(U"plain words"), std::nullopt);
}

TEST(CsvTables, BlocksSweepKnownValuesWithTheCellsQuoting) {
  // Detection reads the name in the first block only; the second block's
  // unquoted cell must get the stand-in quoted, its quotes doubled.
  TypedFake fake{{{U"Jane Roe", "PERSON"}}};
  fake.max_hits = 1;
  fake.words[U"Roe"] = U"Kent, \"K\"";
  std::u32string text = U"Name,Note\nJane Roe,a\nX Y,b\nP Q,c\nJane Roe,d\n";
  FileStats stats;
  std::u32string out = detail::_redact_csv_blocks(text, fake.get(), &stats, ".csv", 4);
  EXPECT_EQ(out, U"Name,Note\n\"Mia Kent, \"\"K\"\"\",a\nX Y,b\nP Q,c\n\"Mia Kent, \"\"K\"\"\",d\n");
  EXPECT_EQ(stats.by_type_of("PERSON"), 2);
}

TEST(CsvTables, BlocksSweepOtherSpellingsOfNamesKnownInOtherBlocks) {
  // The name is read in the first block only; the last block writes it in
  // other ways (a surname of three letters has no initial form), and knows
  // a name of its own.
  TypedFake fake{{{U"Jane Roe", "PERSON"}, {U"Ana Lopez", "PERSON"}}};
  std::u32string text = U"Name,Note\nJane Roe,a\nX Y,b\nP Q,c\nAna Lopez,ROE JANE\nx,jane_roe\ny,\"Roe, Jane\"\nz,j.roe\n";
  std::u32string out = detail::_redact_csv_blocks(text, fake.get(), nullptr, ".csv", 4);
  EXPECT_EQ(out, U"Name,Note\nMia Kent,a\nX Y,b\nP Q,c\nEva Ortega,KENT MIA\nx,mia_kent\ny,\"Kent, Mia\"\nz,j.roe\n");
}

}  // namespace
}  // namespace tw
