// The hand-curated tables: what the rules read of them (the words they ask,
// orders and ranks, how the lists nest), and a known entry at each end of a
// list, so that a table that reads short or empty shows.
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

// The list is there whole: its first and last entries as written.
void expect_ends(const WordList& words, const std::string& front, const std::string& back) {
  // The assertion leaves only this helper, not the calling test, but that is enough to keep
  // front() and back() off an empty list.
  ASSERT_FALSE(words.empty()) << front;
  EXPECT_EQ(words.front(), front);
  EXPECT_EQ(words.back(), back);
}

TEST(NameContext, SetsAreAskedWithFoldedWordsAndHoldTheirSpecialEntries) {
  // The rules ask with a case-folded word: an entry in any other case would never match.
  for (const WordSet* set : {&*name_context::HONORIFICS, &*name_context::NAME_SUFFIXES, &*name_context::PARTICLES,
                             &*name_context::SALUTATIONS, &*name_context::CONNECTIVES, &*name_context::PLACE_WORDS,
                             &*name_context::LEGAL_WORDS, &*name_context::STREET_SUFFIXES}) {
    // Without this check an empty set would pass the loop below, which then has nothing to
    // compare.
    EXPECT_FALSE(set->empty());
    for (const std::string& w : *set) EXPECT_EQ(test::fold(w), w);
  }
  for (const char* s : {"jr", "iii", "phd", "esq"}) EXPECT_TRUE(name_context::NAME_SUFFIXES->contains(s)) << s;
  for (const char* s : {"ltd", "llc", "gmbh", "incorporated"}) EXPECT_TRUE(name_context::LEGAL_WORDS->contains(s)) << s;
  for (const char* s : {"river", "canyon"}) EXPECT_TRUE(name_context::PLACE_WORDS->contains(s)) << s;
  // Folding keeps the accent, as the loop above requires of each entry, so the accented and the
  // plain spelling each need an entry of their own.
  for (const char* title : {"señor", "senor"}) EXPECT_TRUE(name_context::HONORIFICS->contains(title)) << title;
  for (const char* particle : {"ní", "uí"}) EXPECT_TRUE(name_context::PARTICLES->contains(particle)) << particle;
  // These entries are stored with their inner periods but without a final one.
  for (const char* s : {"p.s", "p.p.s"}) EXPECT_TRUE(name_context::SALUTATIONS->contains(s)) << s;
  EXPECT_TRUE(name_context::CONNECTIVES->contains("&"));
  EXPECT_TRUE(name_context::STREET_SUFFIXES->contains("cul-de-sac"));
}

TEST(Nicknames, FamiliesFormOneTableOfDistinctFormalNames) {
  // A line holds the formal name, a colon and then its short forms separated by blanks: "derek:
  // del" is the formal name derek with one short form.
  expect_ends(*nicknames::FAMILIES, "abigail: abby abbie gail", "derek: del");
  expect_ends(*nicknames::FAMILIES_MORE, "alan: al", "yvonne: vonnie");
  expect_ends(*world::FAMILIES, "rajesh: raj", "vaishnavi: vaishu");
  std::set<std::string> formal;
  std::map<std::string, int> short_use;
  std::size_t families = 0;
  // The counters run across all three tables, so a formal name that heads a line in two of them
  // adds two to families but only one to the set, and the sizes below differ.
  for (const WordList* lines : {&*nicknames::FAMILIES, &*nicknames::FAMILIES_MORE, &*world::FAMILIES})
    for (const nicknames::Family& f : nicknames::read_families(*lines)) {
      // A family without short forms would mean a line whose part after the colon was lost in
      // reading.
      EXPECT_FALSE(f.shorts.empty()) << f.formal;
      formal.insert(f.formal);
      ++families;
      for (const std::string& s : f.shorts) ++short_use[s];
    }
  // A formal name heads one family across the three lists.
  EXPECT_EQ(formal.size(), families);
  // One short form may belong to several formal names, so unlike formal names these are counted,
  // not required to be unique.
  EXPECT_EQ(short_use["al"], 6);
  EXPECT_EQ(short_use["bert"], 5);
  // A word can stand on both sides: sandra heads its own family and is also a short form in
  // another.
  EXPECT_TRUE(formal.contains("sandra") && short_use["sandra"] > 0);
  // Index 1 is the line after abigail. Comparing the whole list checks the order of the short
  // forms as well as their number.
  auto abraham = nicknames::read_families(*nicknames::FAMILIES)[1];
  EXPECT_EQ(abraham.formal, "abraham");
  EXPECT_EQ(abraham.shorts, (WordList{"abe", "bram"}));
}

TEST(Nicknames, CommonGivenNamesRankByPosition) {
  const WordList& m = *nicknames::COMMON_GIVEN_M;
  const WordList& f = *nicknames::COMMON_GIVEN_F;
  expect_ends(m, "Michael", "Maurice");
  expect_ends(f, "Jennifer", "Angelica");
  // A name's position is its rank, so a repeated name would have two ranks.
  EXPECT_EQ(distinct(m), m.size());
  EXPECT_EQ(distinct(f), f.size());
  std::set<std::string> both;
  for (const std::string& n : m)
    if (contains(f, n)) both.insert(n);
  // The comparison is between sets, so the order written here does not matter. A further name on
  // both lists, or one of these dropped from either, fails.
  EXPECT_EQ(both, (std::set<std::string>{"Jamie", "Casey", "Taylor", "Jordan", "Angel"}));
  // Positions count from zero: Jamie is the 185th male name and the 53rd female one. Inserting or
  // removing a name ahead of it shifts these numbers.
  EXPECT_EQ(std::find(m.begin(), m.end(), "Jamie") - m.begin(), 184);
  EXPECT_EQ(std::find(f.begin(), f.end(), "Jamie") - f.begin(), 52);
}

TEST(Nicknames, DualListsNestAsStated) {
  expect_ends(*nicknames::CROSS_LINK, "bob", "chuck");
  expect_ends(*nicknames::DUAL_FIRST, "archer", "vaughan");
  expect_ends(*nicknames::DUAL_GIVEN, "blair", "simon");
  // DUAL_GIVEN has to lie inside DUAL_FIRST, and the female and unisex lists below inside
  // DUAL_GIVEN, so those two are within DUAL_FIRST as well. A name added to an inner list must
  // also be added to the outer ones.
  for (const std::string& n : *nicknames::DUAL_GIVEN) EXPECT_TRUE(contains(*nicknames::DUAL_FIRST, n)) << n;
  for (const WordList* l : {&*nicknames::DUAL_GIVEN_FEMALE, &*nicknames::DUAL_GIVEN_UNISEX}) {
    EXPECT_FALSE(l->empty());
    for (const std::string& n : *l) EXPECT_TRUE(contains(*nicknames::DUAL_GIVEN, n)) << n;
  }
}

TEST(Roles, RegionsInOrderAndListsWhole) {
  const NamedLists& region = *roles::US_REGION;
  ASSERT_FALSE(region.empty());
  // The regions form an ordered sequence of id and list pairs, so the first position is checked by
  // index and others are looked up by id.
  EXPECT_EQ(region[0].first, "en_IN:L");
  EXPECT_EQ(*find_list(region, "vi:L"), (WordList{"Nguyen", "Tran", "Pham", "Huynh", "Le", "Lam"}));
  expect_ends(*roles::FAMILIAR_EXT, "Octavia", "Iva");
  expect_ends(*roles::GAELIC_SUR, "Cathcart", "Neville");
}

TEST(Extra, ListsWhole) {
  expect_ends(*extra::EXTRA_SURNAMES, "Abernathy", "Zulauf");
  expect_ends(*extra::SURNAME_LIKE_GIVEN, "Earley", "Yancy");
  expect_ends(*extra::WORDLIKE, "add", "will");
  expect_ends(*extra::ODD_TARGETS, "admiral", "hare");
  expect_ends(*extra::EXTRA_SURNAMES_R7, "Wainwright", "Quayle");
}

TEST(World, ClassesInTheirOrderWithTheirLeadersAndLastNames) {
  struct Row {
    const char* id;
    WordList leaders;
    const char* last;
  };
  // The rows stand in table order because the loop pairs them with the classes by index.
  // Reordering the table means reordering these rows.
  const Row rows[] = {
      {"sa:FM", {"Rajesh", "Raj", "Ramesh"}, "Sougata"},
      {"sa:FF", {"Priya", "Priyanka", "Anjali"}, "Veena"},
      {"ar:FM", {"Mohammed", "Muhammad", "Mohamed"}, "Harun"},
      {"ar:FF", {"Fatima", "Aisha", "Ayesha"}, "Tasneem"},
      {"zh:FM", {"Wei", "Jun", "Hao"}, "Zhan"},
      {"zh:FF", {"Mei", "Ling", "Jing"}, "Xiao"},
      {"ja:FM", {"Hiroshi", "Takeshi", "Kenji"}, "Hinata"},
      {"ja:FF", {"Akiko", "Yuki", "Sakura"}, "Yuko"},
      {"vi:FM", {"Tuan", "Huy", "Duc"}, "Dat"},
      {"vi:FF", {"Phuong", "Thao", "Trang"}, "Oanh"},
      {"yo:FM", {"Adebayo", "Babajide", "Olumide"}, "Dapo"},
      {"yo:FF", {"Funmilayo", "Folake", "Bukola"}, "Tolani"},
      {"ig:FM", {"Chidi", "Chukwuemeka", "Ikechukwu"}, "Ebuka"},
      {"ig:FF", {"Adaeze", "Chiamaka", "Chinwe"}, "Nneka"},
      {"tw:FM", {"Kwame", "Kofi", "Kwabena"}, "Ekow"},
      {"tw:FF", {"Ama", "Akua", "Abena"}, "Ekua"},
      {"ru:FM", {"Dmitri", "Dmitry", "Sergei"}, "Matvey"},
      {"ru:FF", {"Olga", "Svetlana", "Anastasia"}, "Lidia"},
      {"en_IN:L", {"Nandakumar", "Krishnamurthy", "Subramaniam"}, "Arumugam"},
      {"ar:L", {"Haddad", "Khoury", "Hamdan"}, "Khatib"},
      {"zh:L", {"Wang", "Zhang", "Liu"}, "Tan"},
      {"ja:L", {"Sato", "Suzuki", "Takahashi"}, "Kojima"},
      {"ko:L", {"Choi", "Jung", "Yoon"}, "Jin"},
      {"vi:L", {"Nguyen", "Tran", "Pham"}, "Luong"},
  };
  const NamedLists& classes = *world::CLASSES;
  // The loop indexes rows with the table's position, so a differing size has to stop the test
  // here.
  ASSERT_EQ(classes.size(), std::size(rows));
  for (std::size_t i = 0; i < classes.size(); ++i) {
    const auto& [id, names] = classes[i];
    EXPECT_EQ(id, rows[i].id);
    // The first three names are compared in order, which catches a reshuffle at the head of a
    // class that a membership check would miss.
    EXPECT_EQ(first(names, 3), rows[i].leaders) << id;
    EXPECT_EQ(names.back(), rows[i].last) << id;
    // The other classes must be free of repeats. For ja:L the number of distinct names is fixed at
    // 107 instead, so this check does not tie it to the list's length.
    EXPECT_EQ(distinct(names), id == "ja:L" ? 107u : names.size()) << id;
    // A name is one capital and then only a to z, which rules out accents, blanks, hyphens and
    // apostrophes. An empty string fails at the first comparison, so begin() + 1 is not reached
    // for it.
    for (const std::string& n : names)
      EXPECT_TRUE(n[0] >= 'A' && n[0] <= 'Z' &&
                  std::all_of(n.begin() + 1, n.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
          << n;
  }
  expect_ends(*world::FULL_SHORTS, "priya", "murali");
}

TEST(Brands, DistinctEntriesKeepAccentsApostrophesAndDigits) {
  expect_ends(*brands::BRANDS, "google", "moneysupermarket");
  for (const char* b : {"nestlé", "l'oréal", "3m", "o2", "contoso", "moneysupermarket"})
    EXPECT_TRUE(contains(*brands::BRANDS, b)) << b;
  expect_ends(*brands::PLACES, "yorkshire", "spey");
  EXPECT_TRUE(contains(*brands::PLACES, "avon"));
}

TEST(Places, ListsWhole) {
  expect_ends(*places::UK_POSTCODE_AREAS, "AB", "ZE");
  // The whole list is compared, so an added, missing or reordered London area fails. The town test
  // below relies on this list to tell London areas apart.
  EXPECT_EQ(*places::LONDON_AREAS, (WordList{"E", "EC", "N", "NW", "SE", "SW", "W", "WC"}));
  expect_ends(*places::UK_PREFERRED, "cambridge", "plymouth");
  expect_ends(*places::US_STATES, "AL", "PR");
  expect_ends(*places::US_STATE_NAMES, "Alabama", "District of Columbia");
  expect_ends(*places::COUNTRIES, "USA", "China");
  EXPECT_TRUE(contains(*places::COUNTRIES, "U.S.A."));
  expect_ends(*places::STREET_WORDS, "Acorn", "Yew");
}

TEST(Places, UkTownsSitUnderOneNonLondonAreaEach) {
  const NamedLists& towns = *places::UK_TOWNS_BY_AREA;
  ASSERT_FALSE(towns.empty());
  EXPECT_EQ(towns.front().first, "AB");
  EXPECT_EQ(towns.back().first, "ZE");
  EXPECT_EQ(towns.back().second.back(), "Lerwick");
  std::set<std::string> seen;
  for (const auto& [area, list] : towns) {
    EXPECT_TRUE(contains(*places::UK_POSTCODE_AREAS, area)) << area;
    // London areas are left out of the town table, so code that looks up towns by area cannot
    // expect an entry for areas such as SW or EC.
    EXPECT_FALSE(contains(*places::LONDON_AREAS, area)) << area;
    // An area has between one and five towns, both included.
    EXPECT_GE(list.size(), 1u);
    EXPECT_LE(list.size(), 5u);
    // insert reports false for a town already seen, so a town repeated under the same area or
    // under another one fails.
    for (const std::string& t : list) EXPECT_TRUE(seen.insert(t).second) << t;
  }
  EXPECT_EQ(*find_list(towns, "PE"), (WordList{"Peterborough", "King's Lynn", "Spalding", "Huntingdon"}));
}

TEST(Places, UsCitiesKeepTheFirstStateOfACityListedTwice) {
  const NamedLists& cities = *places::US_CITIES_BY_STATE;
  ASSERT_FALSE(cities.empty());
  EXPECT_EQ(cities.back().first, "WY");
  EXPECT_EQ(cities.back().second.back(), "Sheridan");
  EXPECT_EQ(find_list(cities, "CA")->back(), "Burbank");  // continues over a line break after a bar
  std::map<std::string, std::string> state_of;
  for (const auto& [state, list] : cities) {
    EXPECT_FALSE(list.empty()) << state;
    // emplace leaves an existing entry alone, so the map keeps the first state in table order.
    // Assigning with [] would keep the last one instead.
    for (const std::string& c : list) state_of.emplace(c, state);
  }
  EXPECT_EQ(state_of["Bloomington"], "IN");
  EXPECT_EQ(state_of["Dover"], "DE");
  // The name holds both a blank and an apostrophe, so a reader that split on either would lose it.
  EXPECT_TRUE(contains(*find_list(cities, "ID"), "Coeur d'Alene"));
}

TEST(Places, AreaCodesByState) {
  const NamedLists& codes = *places::US_AREA_CODES;
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.back().first, "WY");
  expect_ends(*find_list(codes, "CA"), "209", "951");  // continues on an indented line
  // A full comparison of a short list shows a code that is added, dropped or moved, which the
  // checks on the ends alone could miss.
  EXPECT_EQ(*find_list(codes, "DC"), (WordList{"202", "771"}));
  // Codes are kept as text, and only their length is checked here, not that they are digits.
  for (const auto& [state, list] : codes)
    for (const std::string& c : list) EXPECT_EQ(c.size(), 3u) << state << " " << c;
}

}  // namespace
}  // namespace tw
