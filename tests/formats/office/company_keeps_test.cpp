// A company's own data in a package: business references and their repeats,
// the lines of a company's block, the phone beside a firm's name in a header,
// and the kept ranges names are later kept out of.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/regex.h"
#include "core/text.h"
#include "formats/office/company_keeps.h"
#include "formats/office/company_places.h"
#include "tests/formats/office/unit_fixtures.h"

namespace tw::office {
namespace {

using fixtures::found;
using fixtures::originals;
using fixtures::unit;

TEST(BusinessReferences, ALabelledCodeStaysWhereverItRecurs) {
  std::deque<Unit> units = {unit(U"INV-209", U"Invoice No.: "), unit(U"123-45-6789", U"Invoice No.: "),
                            unit(U"Please quote INV-209 when paying."), unit(U"Call about INV-2099 today.")};
  std::vector<std::vector<Rep>> plans = {
      {found(units[0].text, U"INV-209", "ID_NUMBER")},
      {found(units[1].text, U"123-45-6789", "SSN")},
      {found(units[2].text, U"INV-209", "ID_NUMBER")},
      {found(units[3].text, U"INV-2099", "ID_NUMBER")},
  };
  business_references(units, plans);
  EXPECT_TRUE(plans[0].empty());
  EXPECT_EQ(plans[1].size(), 1u);  // SSN-shaped: a person's number
  EXPECT_TRUE(plans[2].empty());
  EXPECT_EQ(plans[3].size(), 1u);  // another code
}

// A table column of business codes under one header: its codes stay in the
// column and wherever the package repeats them.
TEST(BusinessReferences, ACodeColumnsCodesStayWhereverTheyRecur) {
  std::deque<Unit> units;
  std::vector<std::vector<Rep>> plans;
  for (int i = 1; i <= 5; ++i) {
    Unit u = unit(U"PO-1042" + std::u32string(1, static_cast<char32_t>(U'0' + i)), U"Product: ", "xl/sharedStrings.xml");
    u.col = 7;
    plans.push_back({found(u.text, u.text, "ID_NUMBER")});
    units.push_back(std::move(u));
  }
  units.push_back(unit(U"Ship PO-10423 on Monday."));
  plans.push_back({found(units.back().text, U"PO-10423", "ID_NUMBER")});
  units.push_back(unit(U"Ship PO-99999 on Monday."));
  plans.push_back({found(units.back().text, U"PO-99999", "ID_NUMBER")});
  business_references(units, plans);
  for (size_t i = 0; i < 6; ++i) EXPECT_TRUE(plans[i].empty()) << i;
  EXPECT_EQ(plans[6].size(), 1u);  // not a code of the column
}

TEST(CompanyBlocks, ACompanysLinesKeepTheirDataUntilTheBlockEnds) {
  struct Case {
    std::u32string text;
    std::vector<std::pair<std::u32string, std::string>> finds;
    std::vector<std::string> left;  // the finds still replaced
  } cases[] = {
      {U"Kessel GmbH\nHauptstr. 5\n10115 Berlin\nTel. 030 1234567\nContact: Dana Whitcombe, 0171 5551234",
       {{U"Hauptstr. 5", "STREET_ADDRESS"}, {U"10115", "ZIP"}, {U"Berlin", "CITY"}, {U"030 1234567", "PHONE"},
        {U"Dana Whitcombe", "PERSON"}, {U"0171 5551234", "PHONE"}},
       {"Dana Whitcombe", "0171 5551234"}},
      {U"Kessel GmbH\nHauptstr. 5\nBill to:\n12 Mill Lane",
       {{U"Hauptstr. 5", "STREET_ADDRESS"}, {U"12 Mill Lane", "STREET_ADDRESS"}},
       {"12 Mill Lane"}},
      {U"Kessel GmbH\n\n12 Mill Lane", {{U"12 Mill Lane", "STREET_ADDRESS"}}, {"12 Mill Lane"}},
      {U"Kessel GmbH\nSSN 123-45-6789", {{U"123-45-6789", "ID_NUMBER"}}, {"123-45-6789"}},
      {U"Dana Whitcombe\n12 Mill Lane", {{U"Dana Whitcombe", "PERSON"}, {U"12 Mill Lane", "STREET_ADDRESS"}},
       {"Dana Whitcombe", "12 Mill Lane"}},
      // An addressee under the letterhead with no empty paragraph between:
      // a courtesy title before the name still opens a person's lines.
      {U"Kessel GmbH\nHauptstr. 5\nPRIVATE AND CONFIDENTIAL\nMs Dana Whitcombe\n12 Mill Lane\nOssett",
       {{U"Hauptstr. 5", "STREET_ADDRESS"}, {U"Dana Whitcombe", "PERSON"}, {U"12 Mill Lane", "STREET_ADDRESS"},
        {U"Ossett", "CITY"}},
       {"Dana Whitcombe", "12 Mill Lane", "Ossett"}},
      {U"Kessel GmbH\nMr. and Mrs Dana Whitcombe\n12 Mill Lane",
       {{U"Dana Whitcombe", "PERSON"}, {U"12 Mill Lane", "STREET_ADDRESS"}},
       {"Dana Whitcombe", "12 Mill Lane"}},
      // A title alone is no person: the firm's next line stays.
      {U"Kessel GmbH\nDr\nHauptstr. 5", {{U"Hauptstr. 5", "STREET_ADDRESS"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_utf8(c.text));
    std::vector<Rep> reps;
    for (const auto& [v, t] : c.finds) reps.push_back(found(c.text, v, t));
    BlockState state;
    EXPECT_EQ(originals(company_block_unit(c.text, U"", reps, state)), c.left);
  }
  // A block opened in the story's lines above the paragraph.
  std::u32string street = U"Hauptstr. 5";
  BlockState state;
  auto out = company_block_unit(street, U"\u001EKessel GmbH\n", {found(street, street, "STREET_ADDRESS")}, state);
  EXPECT_TRUE(out.empty());
}

TEST(LetterheadPhones, AFirmsPhoneIsReplacedWhenTheHeadersNameAPerson) {
  OfficeEngine engine;
  engine.plan = [](std::u32string_view text) {
    static const Regex phone(U"\\(\\d{3}\\) \\d{3}-\\d{4}");
    std::vector<Replacement> out;
    for (const Match& m : phone.find_all(text))
      out.emplace_back(m.start(), m.end(), std::u32string(m.str(text)), U"(555) 000-0000", "PHONE");
    return out;
  };
  std::u32string head = U"Brackenfield Partners LLP | (617) 555-0100", foot = U"Prepared by Dana Whitcombe";
  auto run = [&](bool person, const OfficeEngine& e) {
    std::deque<Unit> units = {unit(head, U"", "word/header1.xml"), unit(foot, U"", "word/footer1.xml")};
    std::vector<std::vector<Rep>> plans = {{}, {}};
    if (person) plans[1].push_back(found(foot, U"Dana Whitcombe", "PERSON"));
    bool ok = letterhead_phones(units, plans, e);
    return std::make_pair(ok, plans[0]);
  };
  auto [ok, plan] = run(true, engine);
  EXPECT_TRUE(ok);
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(to_utf8(plan[0].original), "(617) 555-0100");
  EXPECT_TRUE(run(false, engine).second.empty());
  OfficeEngine failing = engine;
  failing.plan = [](std::u32string_view) -> std::vector<Replacement> { throw std::runtime_error("engine down"); };
  auto [ok2, plan2] = run(true, failing);
  EXPECT_FALSE(ok2);
  EXPECT_TRUE(plan2.empty());
}

TEST(OutsideKept, KeptRangesHoldTheirChanges) {
  std::u32string t = U"Brackenfield Surveys Ltd, 229 Conway Hollow Road, Tel 555 0100";
  std::vector<Rep> reps = {found(t, U"Conway Hollow", "PERSON"), found(t, U"229 Conway Hollow Road", "STREET_ADDRESS"),
                           found(t, U"555 0100", "PHONE"), found(t, U"Brackenfield", "PERSON")};
  size_t a = t.find(U"229"), e = t.find(U", Tel");
  std::vector<Unit::Kept> kept = {{a, e, ""}, {t.find(U"555"), t.size(), "PHONE"}};
  EXPECT_EQ(originals(outside_kept(reps, kept)), std::vector<std::string>{"Brackenfield"});
  EXPECT_EQ(outside_kept(reps, {}), reps);
}

}  // namespace
}  // namespace tw::office
