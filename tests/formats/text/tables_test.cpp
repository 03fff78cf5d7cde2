// Column rules over text fields: company blocks and tables printed in plain
// text, headless CSV tables, and the trade-name veto.
#include "formats/text/tables.h"

#include <gtest/gtest.h>

#include "formats/text/csv.h"
#include "formats/text/plain.h"
#include "tests/formats/text/fake_engine.h"

namespace tw {
namespace {

using testing::TypedFake;

// The column rules are built from the same engine that does the replacing, so both work from the
// fake's one list of known values.
std::u32string plain(TypedFake& fake, std::u32string text) {
  FieldEngine engine = fake.get();
  return redact_plain(std::move(text), engine, nullptr, std::nullopt, plain_columns(engine));
}

// The firm's street and phone are detected but stay, while the tax number is replaced even inside
// the block. The blank line ends the block, so the owner's name and mobile below it are replaced
// as usual.
TEST(PlainColumns, CompanyBlockKeepsTheFirmsDetailsNotItsOwners) {
  TypedFake fake{{{U"12 Dock Street", "STREET_ADDRESS"},
                  {U"503 555 0100", "PHONE"},
                  {U"123-45-6789", "SSN"},
                  {U"Jane Roe", "PERSON"},
                  {U"503 555 0199", "PHONE"}}};
  std::u32string text =
      U"Harbor Lights LLC\n12 Dock Street\nPhone: 503 555 0100\nTIN: 123-45-6789\n\nJane Roe\nMobile: 503 555 0199\n";
  EXPECT_EQ(plain(fake, text),
            U"Harbor Lights LLC\n12 Dock Street\nPhone: 503 555 0100\nTIN: V123-45-6789\n\nMia Kent\nMobile: V503 555 0199\n");
}

TEST(PlainColumns, TitleWordsUnderASignatureStayAndPrintedTablesGetColumnRules) {
  // "Manager" is listed as a person on purpose: it must survive as part of the title line under
  // the name. Olga Petrova is not listed, so only the column rule can replace her.
  TypedFake fake{{{U"Jane Roe", "PERSON"}, {U"Manager", "PERSON"}, {U"Mark Stone", "PERSON"}, {U"Ann Lee", "PERSON"}}};
  EXPECT_EQ(plain(fake, U"Jane Roe\nSenior Tax Manager\n"), U"Mia Kent\nSenior Tax Manager\n");
  // A column of people printed as text: the names detection missed are completed.
  std::u32string table =
      U"Employee      Team\nJane Roe      Sales\nMark Stone    Legal\nAnn Lee       Ops\nOlga Petrova  Support\n";
  std::u32string out = plain(fake, table);
  EXPECT_EQ(out.find(U"Olga Petrova"), std::u32string::npos) << to_utf8(out);
  EXPECT_NE(out.find(U"Sales"), std::u32string::npos);
}

TEST(HeadlessTables, NameColumnsFoundByTheirCells) {
  // Three of the four cells in the first column are known people, enough to treat the whole column
  // as names without a header. The numbers beside them must stay.
  TypedFake fake{{{U"Jane Roe", "PERSON"}, {U"Mark Stone", "PERSON"}, {U"Ann Lee", "PERSON"}}};
  std::u32string text = U"Jane Roe,12\nMark Stone,15\nAnn Lee,9\nOlga Petrova,3\n";
  std::u32string out = redact_csv(text, fake.get(), nullptr);
  EXPECT_EQ(out.find(U"Olga Petrova"), std::u32string::npos) << to_utf8(out);
  EXPECT_NE(out.find(U",3\n"), std::u32string::npos);
}

TEST(TradeNames, VetoInsideKeptNames) {
  std::vector<Field> fields{testing::plain_field(U"see Novak   Plumbing soon")};
  // Offsets 4 to 9 cover "Novak" and 0 to 3 "see". The kept name matches despite capitals and
  // three blanks, so the person edit is dropped and its count taken back, while the edit outside
  // the name remains.
  fields[0].result = {{4, 9, U"X", "PERSON"}, {0, 3, U"Y", "USERNAME"}};
  FileStats stats;
  stats.count("PERSON");
  stats.count("USERNAME");
  veto_trade_names(fields, {U"novak plumbing"}, &stats);
  ASSERT_EQ(fields[0].result.size(), 1u);
  EXPECT_EQ(fields[0].result[0].etype, "USERNAME");
  EXPECT_EQ(stats.by_type_of("PERSON"), 0);
}

}  // namespace
}  // namespace tw
