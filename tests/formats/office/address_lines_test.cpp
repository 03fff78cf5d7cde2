// The street line of a person's address that detection missed is replaced
// whole when a town or postcode was found on the line below it.
#include <gtest/gtest.h>

#include "core/text.h"
#include "formats/office/address_lines.h"

namespace tw::office {
namespace {

Rep found(std::u32string_view text, std::u32string_view value, const std::string& type, bool change = true) {
  size_t at = text.find(value);
  return {at, at + value.size(), std::u32string(value), change ? U"X" : std::u32string(value), type};
}

TEST(PersonalStreetLines, AStreetAboveAFoundTownIsReplacedWhole) {
  OfficeEngine engine;
  engine.replace_value = [](std::u32string_view value, std::string_view) { return U"9 Elm Row"; };
  struct Case {
    std::u32string text;
    std::vector<std::pair<std::u32string, std::string>> finds;
    std::u32string street;  // empty: nothing added
  } cases[] = {
      {U"Anna Berg\n44 Harbour View\nMarlow Ridge, OR 97035", {{U"Anna Berg", "PERSON"}, {U"Marlow Ridge", "CITY"}},
       U"44 Harbour View"},
      {U"Anna Berg\n  12b Mill Lane  \nLondon SW1A 1AA", {{U"SW1A 1AA", "ZIP"}}, U"12b Mill Lane"},
      {U"Berlin office\nHauptstr. 5\n10115 Berlin", {{U"Berlin", "CITY"}}, U""},  // no house number first
      {U"Notes\n12 March meeting\nMarlow Ridge, OR 97035", {{U"Marlow Ridge", "CITY"}}, U""},  // a date line
      {U"Notes\n2024 Harbour View\nMarlow Ridge, OR 97035", {{U"Marlow Ridge", "CITY"}}, U""},  // a year
      {U"Anna Berg\n44 Harbour View\nsee you soon", {{U"Anna Berg", "PERSON"}}, U""},  // no town found below
      {U"44 Harbour View\nMarlow Ridge, OR 97035", {{U"Harbour", "PERSON"}, {U"Marlow Ridge", "CITY"}}, U""},
      {U"one line only 44 Harbour View Marlow Ridge, OR 97035", {{U"Marlow Ridge", "CITY"}}, U""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_utf8(c.text));
    std::vector<Rep> reps;
    for (const auto& [v, t] : c.finds) reps.push_back(found(c.text, v, t));
    auto [add, drop] = personal_street_lines(engine, c.text, reps);
    if (c.street.empty()) {
      EXPECT_TRUE(add.empty()) << add.size();
      continue;
    }
    ASSERT_EQ(add.size(), 1u);
    EXPECT_EQ(add[0].original, c.street);
    EXPECT_EQ(c.text.substr(add[0].start, add[0].end - add[0].start), c.street);
    EXPECT_EQ(add[0].etype, "STREET_ADDRESS");
    EXPECT_TRUE(drop.empty());
  }
}

TEST(OrgWords, WholeWordsInAnyCase) {
  EXPECT_TRUE(has_org_word(U"ACME Consulting"));
  EXPECT_TRUE(has_org_word(U"Smith & Co. Ltd"));
  EXPECT_FALSE(has_org_word(U"Cody Banks"));
  EXPECT_FALSE(has_org_word(U"de la Cruz, Ana"));
}

}  // namespace
}  // namespace tw::office
