// The hand-curated tables: their stated counts, orders and invariants.
#include <algorithm>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/tables/brands.h"
#include "core/tables/extra.h"
#include "core/tables/name_context.h"
#include "core/tables/nicknames.h"
#include "core/tables/places.h"
#include "core/tables/roles.h"
#include "core/tables/world.h"
#include "helpers.h"

namespace tw {
namespace {

using test::contains;
using test::distinct;
using test::first;
using test::total;

std::map<char, int> initials(const WordList& words) {
  std::map<char, int> out;
  for (const std::string& w : words) ++out[w[0]];
  return out;
}

TEST(NameContext, SetsHaveTheirCountsAndSpecialEntries) {
  EXPECT_EQ(name_context::HONORIFICS->size(), 38u);
  EXPECT_EQ(name_context::NAME_SUFFIXES->size(), 23u);
  EXPECT_EQ(name_context::PARTICLES->size(), 33u);
  EXPECT_EQ(name_context::SALUTATIONS->size(), 18u);
  EXPECT_EQ(name_context::CONNECTIVES->size(), 6u);
  EXPECT_EQ(name_context::PLACE_WORDS->size(), 10u);
  EXPECT_EQ(name_context::LEGAL_WORDS->size(), 21u);
  EXPECT_EQ(name_context::STREET_SUFFIXES->size(), 353u);
  for (const char* title : {"señor", "senor"}) EXPECT_TRUE(name_context::HONORIFICS->contains(title)) << title;
  for (const char* particle : {"ní", "uí"}) EXPECT_TRUE(name_context::PARTICLES->contains(particle)) << particle;
  for (const char* s : {"p.s", "p.p.s"}) EXPECT_TRUE(name_context::SALUTATIONS->contains(s)) << s;
  EXPECT_TRUE(name_context::CONNECTIVES->contains("&"));
  EXPECT_TRUE(name_context::STREET_SUFFIXES->contains("cul-de-sac"));
}

TEST(Nicknames, FamiliesFormOneTableOfDistinctFormalNames) {
  ASSERT_EQ(nicknames::FAMILIES->size(), 194u);
  ASSERT_EQ(nicknames::FAMILIES_MORE->size(), 100u);
  ASSERT_EQ(world::FAMILIES->size(), 68u);
  std::set<std::string> formal;
  std::map<std::string, int> short_use;
  for (const WordList* lines : {&*nicknames::FAMILIES, &*nicknames::FAMILIES_MORE, &*world::FAMILIES})
    for (const nicknames::Family& f : nicknames::read_families(*lines)) {
      EXPECT_FALSE(f.shorts.empty()) << f.formal;
      formal.insert(f.formal);
      for (const std::string& s : f.shorts) ++short_use[s];
    }
  EXPECT_EQ(formal.size(), 362u);
  EXPECT_EQ(short_use["al"], 6);
  EXPECT_EQ(short_use["bert"], 5);
  EXPECT_TRUE(formal.contains("sandra") && short_use["sandra"] > 0);
  auto abraham = nicknames::read_families(*nicknames::FAMILIES)[1];
  EXPECT_EQ(abraham.formal, "abraham");
  EXPECT_EQ(abraham.shorts, (WordList{"abe", "bram"}));
}

TEST(Nicknames, CommonGivenNamesRankByPosition) {
  const WordList& m = *nicknames::COMMON_GIVEN_M;
  const WordList& f = *nicknames::COMMON_GIVEN_F;
  ASSERT_EQ(m.size(), 200u);
  ASSERT_EQ(f.size(), 200u);
  EXPECT_EQ(distinct(m), 200u);
  EXPECT_EQ(distinct(f), 200u);
  std::set<std::string> both;
  for (const std::string& n : m)
    if (contains(f, n)) both.insert(n);
  EXPECT_EQ(both, (std::set<std::string>{"Jamie", "Casey", "Taylor", "Jordan", "Angel"}));
  EXPECT_EQ(std::find(m.begin(), m.end(), "Jamie") - m.begin(), 184);
  EXPECT_EQ(std::find(f.begin(), f.end(), "Jamie") - f.begin(), 52);
}

TEST(Nicknames, DualListsNestAsStated) {
  EXPECT_EQ(nicknames::CROSS_LINK->size(), 30u);
  EXPECT_EQ(nicknames::DUAL_FIRST->size(), 36u);
  ASSERT_EQ(nicknames::DUAL_GIVEN->size(), 21u);
  for (const std::string& n : *nicknames::DUAL_GIVEN) EXPECT_TRUE(contains(*nicknames::DUAL_FIRST, n)) << n;
  for (const WordList* l : {&*nicknames::DUAL_GIVEN_FEMALE, &*nicknames::DUAL_GIVEN_UNISEX}) {
    EXPECT_EQ(l->size(), 3u);
    for (const std::string& n : *l) EXPECT_TRUE(contains(*nicknames::DUAL_GIVEN, n)) << n;
  }
}

TEST(Roles, CountsAndInitialsAsStated) {
  const NamedLists& region = *roles::US_REGION;
  ASSERT_EQ(region.size(), 4u);
  EXPECT_EQ(total(region), 27u);
  EXPECT_EQ(region[0].first, "en_IN:L");
  EXPECT_EQ(*find_list(region, "vi:L"), (WordList{"Nguyen", "Tran", "Pham", "Huynh", "Le", "Lam"}));
  ASSERT_EQ(roles::FAMILIAR_EXT->size(), 126u);
  EXPECT_EQ(initials(*roles::FAMILIAR_EXT),
            (std::map<char, int>{{'I', 33}, {'O', 30}, {'Z', 22}, {'V', 20}, {'Y', 11}, {'Q', 6}, {'X', 2}, {'U', 2}}));
  ASSERT_EQ(roles::GAELIC_SUR->size(), 127u);
  auto g = initials(*roles::GAELIC_SUR);
  EXPECT_EQ(g['C'], 40);
  EXPECT_EQ(g['S'], 20);
  EXPECT_EQ(g['N'], 12);
}

TEST(Extra, CountsAndInitialsAsStated) {
  EXPECT_EQ(extra::EXTRA_SURNAMES->size(), 123u);
  ASSERT_EQ(extra::SURNAME_LIKE_GIVEN->size(), 57u);
  EXPECT_EQ(initials(*extra::SURNAME_LIKE_GIVEN),
            (std::map<char, int>{{'E', 18}, {'J', 9}, {'I', 6}, {'N', 6}, {'V', 6}, {'O', 5}, {'Q', 3}, {'T', 2},
                                 {'U', 1}, {'Y', 1}}));
  EXPECT_EQ(extra::WORDLIKE->size(), 60u);
  EXPECT_EQ(extra::ODD_TARGETS->size(), 144u);
  ASSERT_EQ(extra::EXTRA_SURNAMES_R7->size(), 356u);
  EXPECT_EQ(initials(*extra::EXTRA_SURNAMES_R7),
            (std::map<char, int>{{'W', 75}, {'P', 52}, {'A', 29}, {'E', 27}, {'T', 27}, {'J', 26}, {'N', 23},
                                 {'R', 21}, {'V', 16}, {'I', 16}, {'O', 14}, {'Y', 10}, {'U', 10}, {'Q', 7}, {'Z', 3}}));
}

TEST(World, ClassesInTheirOrderWithTheirSizesAndLeaders) {
  struct Row {
    const char* id;
    std::size_t size;
    WordList leaders;
  };
  const Row rows[] = {
      {"sa:FM", 344, {"Rajesh", "Raj", "Ramesh"}},      {"sa:FF", 238, {"Priya", "Priyanka", "Anjali"}},
      {"ar:FM", 152, {"Mohammed", "Muhammad", "Mohamed"}}, {"ar:FF", 109, {"Fatima", "Aisha", "Ayesha"}},
      {"zh:FM", 55, {"Wei", "Jun", "Hao"}},              {"zh:FF", 51, {"Mei", "Ling", "Jing"}},
      {"ja:FM", 68, {"Hiroshi", "Takeshi", "Kenji"}},    {"ja:FF", 61, {"Akiko", "Yuki", "Sakura"}},
      {"vi:FM", 35, {"Tuan", "Huy", "Duc"}},             {"vi:FF", 32, {"Phuong", "Thao", "Trang"}},
      {"yo:FM", 17, {"Adebayo", "Babajide", "Olumide"}}, {"yo:FF", 15, {"Funmilayo", "Folake", "Bukola"}},
      {"ig:FM", 12, {"Chidi", "Chukwuemeka", "Ikechukwu"}}, {"ig:FF", 12, {"Adaeze", "Chiamaka", "Chinwe"}},
      {"tw:FM", 11, {"Kwame", "Kofi", "Kwabena"}},       {"tw:FF", 11, {"Ama", "Akua", "Abena"}},
      {"ru:FM", 47, {"Dmitri", "Dmitry", "Sergei"}},     {"ru:FF", 34, {"Olga", "Svetlana", "Anastasia"}},
      {"en_IN:L", 148, {"Nandakumar", "Krishnamurthy", "Subramaniam"}},
      {"ar:L", 69, {"Haddad", "Khoury", "Hamdan"}},      {"zh:L", 59, {"Wang", "Zhang", "Liu"}},
      {"ja:L", 108, {"Sato", "Suzuki", "Takahashi"}},    {"ko:L", 40, {"Choi", "Jung", "Yoon"}},
      {"vi:L", 23, {"Nguyen", "Tran", "Pham"}},
  };
  const NamedLists& classes = *world::CLASSES;
  ASSERT_EQ(classes.size(), std::size(rows));
  EXPECT_EQ(total(classes), 1751u);
  for (std::size_t i = 0; i < classes.size(); ++i) {
    const auto& [id, names] = classes[i];
    EXPECT_EQ(id, rows[i].id);
    EXPECT_EQ(names.size(), rows[i].size) << id;
    EXPECT_EQ(first(names, 3), rows[i].leaders) << id;
    EXPECT_EQ(distinct(names), id == "ja:L" ? 107u : names.size()) << id;
    for (const std::string& n : names)
      EXPECT_TRUE(n[0] >= 'A' && n[0] <= 'Z' &&
                  std::all_of(n.begin() + 1, n.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
          << n;
  }
  EXPECT_EQ(world::FULL_SHORTS->size(), 24u);
}

TEST(Brands, DistinctEntriesKeepAccentsApostrophesAndDigits) {
  EXPECT_EQ(distinct(*brands::BRANDS), 450u);
  for (const char* b : {"nestlé", "l'oréal", "3m", "o2", "contoso", "moneysupermarket"})
    EXPECT_TRUE(contains(*brands::BRANDS, b)) << b;
  EXPECT_EQ(distinct(*brands::PLACES), 102u);
  EXPECT_TRUE(contains(*brands::PLACES, "avon"));
}

TEST(Places, ListsHaveTheirCounts) {
  EXPECT_EQ(places::UK_POSTCODE_AREAS->size(), 121u);
  EXPECT_EQ(*places::LONDON_AREAS, (WordList{"E", "EC", "N", "NW", "SE", "SW", "W", "WC"}));
  EXPECT_EQ(places::UK_PREFERRED->size(), 9u);
  EXPECT_EQ(places::US_STATES->size(), 52u);
  EXPECT_EQ(places::US_STATES->back(), "PR");
  EXPECT_EQ(places::US_STATE_NAMES->size(), 51u);
  EXPECT_EQ(places::US_STATE_NAMES->back(), "District of Columbia");
  EXPECT_EQ(places::COUNTRIES->size(), 40u);
  EXPECT_TRUE(contains(*places::COUNTRIES, "U.S.A."));
  EXPECT_EQ(places::STREET_WORDS->size(), 125u);
}

TEST(Places, UkTownsSitUnderOneNonLondonAreaEach) {
  const NamedLists& towns = *places::UK_TOWNS_BY_AREA;
  EXPECT_EQ(towns.size(), 113u);
  EXPECT_EQ(total(towns), 367u);
  std::set<std::string> seen;
  for (const auto& [area, list] : towns) {
    EXPECT_TRUE(contains(*places::UK_POSTCODE_AREAS, area)) << area;
    EXPECT_FALSE(contains(*places::LONDON_AREAS, area)) << area;
    EXPECT_GE(list.size(), 1u);
    EXPECT_LE(list.size(), 5u);
    for (const std::string& t : list) EXPECT_TRUE(seen.insert(t).second) << t;
  }
  EXPECT_EQ(*find_list(towns, "PE"), (WordList{"Peterborough", "King's Lynn", "Spalding", "Huntingdon"}));
}

TEST(Places, UsCitiesKeepTheFirstStateOfACityListedTwice) {
  const NamedLists& cities = *places::US_CITIES_BY_STATE;
  EXPECT_EQ(cities.size(), 50u);
  EXPECT_EQ(total(cities), 371u);
  EXPECT_EQ(find_list(cities, "CA")->size(), 23u);  // continues over a line break after a bar
  EXPECT_EQ(find_list(cities, "CA")->back(), "Burbank");
  std::map<std::string, std::string> state_of;
  for (const auto& [state, list] : cities) {
    EXPECT_GE(list.size(), 4u) << state;
    EXPECT_LE(list.size(), 23u) << state;
    for (const std::string& c : list) state_of.emplace(c, state);
  }
  EXPECT_EQ(state_of["Bloomington"], "IN");
  EXPECT_EQ(state_of["Dover"], "DE");
  EXPECT_TRUE(contains(*find_list(cities, "ID"), "Coeur d'Alene"));
}

TEST(Places, AreaCodesByState) {
  const NamedLists& codes = *places::US_AREA_CODES;
  EXPECT_EQ(codes.size(), 51u);
  EXPECT_EQ(total(codes), 359u);
  EXPECT_EQ(find_list(codes, "CA")->size(), 37u);  // continues on an indented line
  EXPECT_EQ(*find_list(codes, "DC"), (WordList{"202", "771"}));
  for (const auto& [state, list] : codes)
    for (const std::string& c : list) EXPECT_EQ(c.size(), 3u) << state << " " << c;
}

}  // namespace
}  // namespace tw
