// Census surnames by spelling family: the family rules and the pools unknown
// surnames hash into.
#include "core/census_pools.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace tw::detail {
namespace {

// Spelling refines the census group, and a name that fits no pattern keeps the group as its
// family: smith stays gen and nguyen stays api. Opening letters alone don't decide, since mack and
// machado stay gen while macdonald becomes ga.
TEST(CensusPools, FamiliesByShape) {
  struct Row {
    std::u32string name;
    const char* group;
    const char* family;
  };
  const Row rows[] = {
      {U"mcdonald", "gen", "ga"},      {U"macdonald", "gen", "ga"},  {U"mack", "gen", "gen"},
      {U"machado", "gen", "gen"},      {U"kowalski", "gen", "sl"},   {U"papadopoulos", "gen", "gr"},
      {U"marino", "gen", "it"},        {U"martini", "gen", "it"},    {U"rasmussen", "gen", "nd"},
      {U"goldberg", "gen", "nd"},      {U"schmidt", "gen", "de"},    {U"schwab", "gen", "de"},
      {U"smith", "gen", "gen"},        {U"bianchi", "gen", "gen"},   {U"garcia", "hisp", "hisp"},
      {U"agarwal", "api", "sa"},       {U"ramakrishnan", "api", "sa"}, {U"tanaka", "api", "ja"},
      {U"yamamoto", "api", "ja"},      {U"ishikawa", "api", "ja"},   {U"nguyen", "api", "api"},
      {U"patel", "api", "api"},        {U"kumar", "api", "api"},     {U"reddy", "api", "api"},
  };
  for (const Row& r : rows) EXPECT_EQ(_census_family(r.name, r.group), r.family) << to_utf8(r.name);
}

TEST(CensusPools, PoolsLeaveOutListedNamesAndWords) {
  const CensusPools& c = _census();
  EXPECT_FALSE(c.family.count(U"smith"));  // an English word
  EXPECT_FALSE(c.family.count(U"lee"));    // three letters
  const NameLexicon& lex = _lex();
  // Totals per family, summed over its initials.
  std::map<std::string, size_t> sizes;
  for (const auto& [family, pool] : c.pools)
    for (const auto& [initial, names] : pool) {
      sizes[family] += names.size();
      for (const std::u32string& n : names) {
        // The lexicon and the family map are looked up by casefolded name, while the pools hold
        // the display spelling.
        const std::u32string k = casefold(n);
        // An assertion that ends the test at the first bad name, since the pools hold over a
        // hundred thousand.
        ASSERT_FALSE(lex.dom.count(k) || lex.r_kind.count(k) || lex.ns_out.count(k)) << to_utf8(n);
        ASSERT_EQ(n[0], initial);
        // The map gives one family per name, so a name sitting in two families' pools would fail
        // here for one of them.
        ASSERT_EQ(c.family.at(k), family);
      }
    }
  std::vector<std::string> order;
  for (const auto& [family, pool] : c.pools) order.push_back(family);
  // This is the container's own iteration order, not an alphabetical one, so a sorted map in its
  // place would fail.
  EXPECT_EQ(order, (std::vector<std::string>{"gen", "de", "nd", "it", "sl", "gr", "hisp", "api", "ja", "sa"}));
  // Frozen from our census table.
  EXPECT_EQ(sizes, (std::map<std::string, size_t>{{"api", 6059}, {"de", 4326}, {"gen", 108022}, {"gr", 210}, {"hisp", 7680},
                                                  {"it", 2501}, {"ja", 390}, {"nd", 1363}, {"sa", 201}, {"sl", 4686}}));
  // The order inside a pool is pinned too: swapping two of these names would leave every size
  // above unchanged.
  const Names& k = c.pool("sl")->at(U'K');
  EXPECT_EQ(Names(k.begin(), k.begin() + 5), (Names{U"Kowalski", U"Kaminski", U"Kozlowski", U"Kwiatkowski", U"Kowalczyk"}));
  const ByInitial& letters = _census_letter();
  EXPECT_EQ(letters.at(U'X').size(), 31u);
  // The by-letter list must open with the same name as the gen pool for X.
  EXPECT_EQ(letters.at(U'X').front(), c.pool("gen")->at(U'X').front());
}

}  // namespace
}  // namespace tw::detail
