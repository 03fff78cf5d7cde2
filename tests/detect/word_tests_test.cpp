// Organisation phrases and person-ID labels: the word tests the picture's
// name rules ask.
#include "detect/word_tests.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(WordTests, OrgPhraseIsOnlyTheRunsOrganisationWordsOrOrdinaryWords) {
  const std::set<std::u32string> orgs{U"halvorsen", U"roofing"}, brands{U"acme"};
  struct Case {
    std::u32string_view text;
    size_t a, b;
    bool org;
  };
  const Case cases[] = {
      {U"Halvorsen Roofing", 0, 17, true},
      {U"Halvorsen's", 0, 11, true},          // possessive dropped
      {U"Acme Halvorsen LLC", 0, 18, true},   // a brand and a legal form beside an organisation word
      {U"Acme LLC", 0, 8, false},             // no organisation word, not only ordinary words
      {U"Ada Halvorsen", 0, 13, false},       // a name among them
      {U"  ", 0, 2, false},                   // no words
      {U"Call Halvorsen now", 5, 14, true},   // only the stretch counts
  };
  for (const auto& c : cases) EXPECT_EQ(org_phrase(c.text, c.a, c.b, orgs, brands), c.org) << std::string(c.text.begin(), c.text.end());
}

TEST(WordTests, PersonIdLabelsGiveTheValue) {
  struct Case {
    std::u32string_view text;
    std::u32string_view value;  // empty: no match
  };
  const Case cases[] = {
      {U"Employee No: E-4471", U"E-4471"},
      {U"Patient ID 88123", U"88123"},
      {U"Membership # 4471/22", U"4471/22"},
      {U"Personalnummer 44712", U"44712"},
      {U"Invoice No: 4471", U""},
      {U"Employee No: ABCD", U""},  // a value needs a digit
  };
  const Regex& rx = PERSON_ID_LABEL();
  const int v = rx.group_number(U"v");
  for (const auto& c : cases) {
    Match m;
    const bool found = rx.search(c.text, m);
    EXPECT_EQ(found ? m.str(c.text, v) : std::u32string_view{}, c.value);
  }
}

}  // namespace
}  // namespace tw
