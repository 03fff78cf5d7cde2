// Names the file revealed, firms named after owners or places, and an
// organisation's own contact data, on scripted readings.
#include "ocr/name_rules.h"

#include <gtest/gtest.h>

#include "scripted.h"

namespace tw::ocr {
namespace {

using testing::at;
using testing::covered;

// The surname is matched with one l missing and covered without the initial before it. The firm's
// line stays free although it holds the same misread surname. "Vosk" matches exactly, but "Vask"
// does not: one wrong letter is too much in so short a name.
TEST(NameRules, DocumentNamesAreFoundAgainMisreadButNotOnOrganisationLines) {
  testing::TableEngine engine;
  engine.persons = {U"Lena Trevellick", U"Ivo Vosk"};
  const std::vector<Line> lines = {at(U"L. Trevelick", 10, 100), at(U"Trevelick Holdings LLC", 10, 200),
                                   at(U"Vosk", 10, 300), at(U"Vask", 10, 400)};
  std::vector<CoverEntry> cover;
  CoverInfo info;
  document_names(lines, cover, engine, info);
  EXPECT_EQ(covered(lines, cover), (std::vector<std::string>{"Trevelick|PERSON", "Vosk|PERSON"}));
  EXPECT_EQ(info.propagated, 2);
  engine.persons.clear();
  cover.clear();
  // The cover list is emptied first because it still holds the finds of the first call. With no
  // names from the engine the same lines give nothing.
  document_names(lines, cover, engine, info);
  EXPECT_TRUE(cover.empty());
}

TEST(NameRules, SharedMailboxesAlsoWithLookAlikeCharacters) {
  struct Case {
    std::u32string_view addr;
    bool role;
  };
  const Case cases[] = {
      {U"bi11ing@harbor.com", true}, {U"5ales@harbor.com", true},  {U"info2@harbor.com", true},
      {U"<Info@Harbor.com>", true},  {U"ada.quill@harbor.com", false},
      {U"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa@harbor.com", false},
  };
  // A 1 read for l, a 5 read for s, a trailing digit, capitals and angle brackets all leave a
  // shared mailbox recognisable. A personal address and a long run of one letter do not count.
  for (const auto& c : cases) EXPECT_EQ(role_mailbox(c.addr), c.role) << to_utf8(c.addr);
  // A leading blank does no harm, but any name in front of the address makes the value more than
  // an organisation's contact.
  EXPECT_TRUE(org_contact_value(U" billing@harbor.com"));
  EXPECT_FALSE(org_contact_value(U"Ada billing@harbor.com"));
}

TEST(NameRules, CompanyNamesMadeOfPlaceWordsAndOwnersNames) {
  // The two numbers bound the suspected name: 0 to 11 is "Cedar Ridge", part of a firm's name. In
  // the next line "Cedar" stands before "& Sons" and is still taken as an owner's name.
  EXPECT_TRUE(company_word_person(U"Cedar Ridge Mortgage Co.", 0, 11));
  EXPECT_FALSE(company_word_person(U"Cedar & Sons Roofing", 0, 5));
  // Offset 9 is where "Ada Quill" ends, so the answer depends on what follows the name.
  EXPECT_TRUE(opens_company_name(U"Ada Quill Harbour Bindery, Ltd", 9));
  EXPECT_FALSE(opens_company_name(U"Ada Quill went to the bindery today", 9));
  EXPECT_TRUE(street_line(U"40 Birch Ave"));
  // A house number and a street word need a street name between them.
  EXPECT_FALSE(street_line(U"40 Road"));
  EXPECT_TRUE(street_line(U"Address: 40 Birch Ave"));
}

TEST(NameRules, ContactDataOfAFirmIsReleasedUnlessAPersonSharesItsStretch) {
  const std::vector<Line> apart = {at(U"Ada Quill; www.cedarridge.com 503-555-0188", 10, 100)};
  // Ranges are half open: the phone number takes characters 30 to 42. The semicolon at 9 parts the
  // name from the site and number, so the phone cover goes and the name stays.
  const std::vector<CoverEntry> cover = {{0, 0, 9, "PERSON"}, {0, 30, 42, "PHONE"}};
  EXPECT_EQ(covered(apart, drop_org_contact(apart, cover)), (std::vector<std::string>{"Ada Quill|PERSON"}));
  const std::vector<Line> together = {at(U"Ada Quill www.cedarridge.com 503-555-0188", 10, 100)};
  // Without the semicolon everything moves one character left and the name shares the stretch, so
  // both covers must survive.
  const std::vector<CoverEntry> cover2 = {{0, 0, 9, "PERSON"}, {0, 29, 41, "PHONE"}};
  EXPECT_EQ(drop_org_contact(together, cover2).size(), 2u);
  // A site spelling the covered person's surname is no organisation's.
  const std::vector<Line> own = {at(U"Ada Quill; www.adaquill.com 503-555-0188", 10, 100)};
  const std::vector<CoverEntry> cover3 = {{0, 0, 9, "PERSON"}, {0, 28, 40, "PHONE"}};
  EXPECT_EQ(drop_org_contact(own, cover3).size(), 2u);
  // A person's own number keeps its cover on a firm's contact stretch.
  const std::vector<Line> ids = {at(U"www.cedarridge.com Employee No: E-4471", 10, 100),
                                 at(U"www.cedarridge.com Ref 88123", 10, 200)};
  const std::vector<CoverEntry> cover4 = {{0, 32, 38, "ID_NUMBER"}, {1, 23, 28, "ID_NUMBER"}};
  // The employee number stays covered while the plain reference beside the same site is released.
  EXPECT_EQ(covered(ids, drop_org_contact(ids, cover4)), (std::vector<std::string>{"E-4471|ID_NUMBER"}));
}

TEST(NameRules, NameCoversOverTheRunsOrganisationWordsAreDropped) {
  testing::TableEngine engine;
  engine.orgs = {U"harbor", U"bindery"};
  const std::vector<Line> lines = {at(U"Harbor Bindery", 10, 100), at(U"Ada Harbor", 10, 200)};
  std::vector<CoverEntry> cover = {{0, 0, 14, "PERSON"}, {1, 0, 3, "PERSON"}, {1, 4, 10, "PERSON"}};
  drop_org_covers(lines, cover, engine);
  // "Harbor" is an organisation word on both lines, yet its cover falls only where the whole name
  // is made of such words. After "Ada" it remains a surname.
  EXPECT_EQ(covered(lines, cover), (std::vector<std::string>{"Ada|PERSON", "Harbor|PERSON"}));
}

}  // namespace
}  // namespace tw::ocr
