// Name words under a key: the static table of listed names, the census
// bijection and unknown names, the nickname table and the routing of any
// name word in its own letter case.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/census_pools.h"
#include "core/name_fold.h"
#include "core/name_lexicon.h"
#include "core/text.h"
#include "tests/core/probe.h"

namespace tw {
namespace {

using detail::_conflict;
using detail::Key;

const detail::NameLexicon& lex() { return detail::_lex(); }

TEST(NameWords, StaticTableGivesListedNamesDistinctStandIns) {
  Pseudonymizer p("name key one");
  PseudonymizerProbe k(p);
  const auto& st = k.static_table();
  std::map<Key, size_t> uses;
  size_t looks = 0;
  for (const auto& [key, s] : st.map) {
    const Key sk = casefold(s);
    EXPECT_FALSE(lex().ns_out.count(sk)) << to_utf8(key) << " -> " << to_utf8(s);  // never a short form or reserve
    EXPECT_TRUE(st.claimed.count(sk));
    ++uses[sk];
    looks += _conflict(key, sk);
  }
  size_t shared = 0;
  for (const auto& [s, n] : uses) shared += n - 1;
  // Frozen from our tables: every listed name routed to the table has an
  // entry, and two listed names share a stand-in only as counted duplicates.
  EXPECT_EQ(st.map.size(), 37736u);
  EXPECT_EQ(shared, 0u);
  EXPECT_EQ(st.dups, 0);
  EXPECT_EQ(looks, 0u);
  for (const Key& k2 : lex().ns_out) EXPECT_TRUE(st.claimed.count(k2));
  // An extension name allotted to a class is the stand-in of a key of that class only.
  std::map<Key, std::string> allotted;
  for (const auto& [where, names] : k.ext_alloc())
    for (const std::u32string& n : names) allotted[casefold(n)] = std::get<0>(where);
  for (const auto& [key, s] : st.map) {
    auto a = allotted.find(casefold(s));
    if (a == allotted.end()) continue;
    auto d = lex().dom.find(key);
    EXPECT_TRUE(d != lex().dom.end() && d->second == a->second) << to_utf8(key) << " -> " << to_utf8(s);
  }
  // Accented or apostrophe variants have no entry of their own; nick_override keys do.
  for (const auto& [key, s] : st.map) EXPECT_NE(k.route(key), "fold") << to_utf8(key);
  for (const Key& n : lex().nick_override) EXPECT_TRUE(st.map.count(n)) << to_utf8(n);
}

TEST(NameWords, StaticTablesAreSharedPerKeyInACacheOfEight) {
  auto first = std::make_unique<Pseudonymizer>("cache key 0");
  PseudonymizerProbe k0(*first);
  const auto* table0 = &k0.static_table();
  const auto copy = table0->map;
  Pseudonymizer again("cache key 0");
  PseudonymizerProbe ka(again);
  EXPECT_EQ(&ka.static_table(), table0);  // no second build
  EXPECT_EQ(again.static_dups(), 0);
  for (int i = 1; i <= 8; ++i) {
    Pseudonymizer other("cache key " + std::to_string(i));
    PseudonymizerProbe(other).static_table();
  }
  // The first key's table left the cache: a new maker builds an equal one,
  // while the old maker keeps its own.
  Pseudonymizer later("cache key 0");
  PseudonymizerProbe kl(later);
  EXPECT_NE(&kl.static_table(), table0);
  EXPECT_EQ(kl.static_table().map, copy);
  EXPECT_EQ(&k0.static_table(), table0);
  EXPECT_EQ(k0.static_table().map, copy);
}

TEST(NameWords, CensusBijectionIsOneToOne) {
  Pseudonymizer p("name key one");
  PseudonymizerProbe k(p);
  const auto& claimed = k.static_table().claimed;
  const auto& census = detail::_census();
  for (std::string_view tier : detail::SURNAME_TIERS) {
    const auto& bij = k.cbij(static_cast<char32_t>(tier[0]));
    EXPECT_EQ(&k.cbij(static_cast<char32_t>(tier.back())), &bij);  // one map per tier
    std::set<Key> targets;
    for (const auto& [src, tgt] : bij) {
      const Key t = casefold(tgt);
      EXPECT_TRUE(targets.insert(t).second) << to_utf8(tgt);
      EXPECT_FALSE(claimed.count(src) || claimed.count(t));
      EXPECT_TRUE(census.family.count(t));
      EXPECT_NE(tier.find(static_cast<char>(to_upper(src.substr(0, 1))[0])), std::string_view::npos);
      EXPECT_FALSE(_conflict(src, t)) << to_utf8(src) << " " << to_utf8(tgt);
    }
    EXPECT_GT(bij.size(), 0u) << tier;
  }
}

TEST(NameWords, UnknownNames) {
  Pseudonymizer p("name key one");
  PseudonymizerProbe k(p);
  const auto& claimed = k.static_table().claimed;
  // A census surname maps through the bijection, the same every time.
  const auto& bij = k.cbij(U'K');
  ASSERT_TRUE(bij.count(U"kowalski"));
  EXPECT_EQ(k.unknown_name(U"kowalski"), bij.at(U"kowalski"));
  // A feminine form follows its masculine form; a too short stem does not count.
  const std::u32string masc = bij.at(U"kowalski");
  std::u32string fem = masc;
  if (casefold(masc).ends_with(U"ski")) fem = masc.substr(0, masc.size() - 3) + U"ska";
  EXPECT_EQ(k.unknown_name(U"kowalska"), fem);
  // Words no list knows hash into census surnames of the keyed initial, never a claimed one.
  for (std::u32string w : {U"zzyzxqt", U"qwrtplk", U"brrmmph", U"xanthopoulosz"}) {
    const std::u32string s = k.unknown_name(w);
    EXPECT_EQ(detail::_ini(casefold(s))[0], k.want(w, 'L')) << to_utf8(w);
    EXPECT_FALSE(claimed.count(casefold(s))) << to_utf8(s);
    EXPECT_EQ(s, k.unknown_name(w));
  }
  // A word with no ASCII fold hashes into the census surnames of S.
  EXPECT_EQ(k.unknown_name(U"иван").substr(0, 1), U"S");
}

TEST(NameWords, NicknamesReachDistinctTargets) {
  Pseudonymizer p("name key one");
  PseudonymizerProbe k(p);
  const auto& nt = k.nick_table();
  EXPECT_EQ(nt.size(), lex().ns.size());
  std::set<Key> targets;
  for (const auto& [s, t] : nt) {
    EXPECT_TRUE(targets.insert(t).second) << to_utf8(t);
    EXPECT_TRUE(lex().ns.count(t) || lex().ns_res.count(t)) << to_utf8(t);
    EXPECT_NE(s, t);
  }
  // A short form follows its formal name: Tom after Thomas.
  const std::u32string thomas = k.name_key(U"thomas");
  const Key tom = casefold(k.name_key(U"tom"));
  const auto& nicks = lex().nicks;
  auto it = nicks.find(casefold(thomas));
  ASSERT_NE(it, nicks.end());
  EXPECT_NE(std::find(it->second.begin(), it->second.end(), tom), it->second.end()) << to_utf8(thomas) << " " << to_utf8(tom);
  // A short form has one stand-in for both purposes.
  EXPECT_EQ(k.name_key(U"tom", "s"), k.name_key(U"tom", "p"));
}

TEST(NameWords, WordsKeepTheirOwnStyle) {
  Pseudonymizer p("name key one");
  PseudonymizerProbe k(p);
  const std::u32string smith = k.name_word(U"Smith");
  EXPECT_EQ(k.name_word(U"SMITH"), to_upper(smith));
  EXPECT_EQ(k.name_word(U"smith"), to_lower(smith));
  EXPECT_EQ(k.name_word(U"Smith's"), smith + U"'s");
  EXPECT_EQ(k.name_word(U"Smith’s"), smith + U"’s");
  const std::u32string jones = k.name_word(U"Jones");
  EXPECT_EQ(k.name_word(U"Smith-Jones"), smith + U"-" + jones);
  EXPECT_NE(k.name_word(U"Smith-"), U"Smith-");
  // An accented spelling of a listed name shares its stand-in; the plain
  // spelling of an accented or apostrophe name takes its ASCII fold.
  EXPECT_EQ(k.name_word(U"O'Brien"), k.name_word(U"O’Brien").find(U'’') == std::u32string::npos
                                         ? k.name_word(U"O’Brien") : k.name_word(U"O'Brien"));
  EXPECT_EQ(k.name_key(U"thiongo"), detail::_fold(k.name_key(U"thiong'o")));
  // McDONALD keeps "Mc" before a capitalised Mc stand-in; title case raises the letter after Mc/O'.
  const std::u32string mc = k.name_word(U"McDONALD");
  EXPECT_EQ(mc, to_upper(k.name_word(U"Mcdonald")).starts_with(U"MC") ? U"Mc" + to_upper(k.name_word(U"Mcdonald")).substr(2)
                                                                        : to_upper(k.name_word(U"Mcdonald")));
  // A crafted word deeper than any real one still ends.
  std::u32string deep = U"smith";
  for (int i = 0; i < 200; ++i) deep += U"'s";
  EXPECT_FALSE(k.name_word(deep).empty());
}

TEST(NameWords, StreetPurpose) {
  Pseudonymizer p("name key one");
  PseudonymizerProbe k(p);
  // A member of an American class takes its street class map entry.
  const auto& street = k.class_map("us:L", "s");
  EXPECT_EQ(k.name_key(U"smith", "s"), street.at(U"smith"));
  // A word no American class lists becomes a street word or a surname.
  const std::u32string w = k.name_key(U"qwrtplk", "s");
  EXPECT_FALSE(w.empty());
  EXPECT_FALSE(_conflict(U"qwrtplk", casefold(w)));
}

TEST(NameWords, LonePersonWordsThroughReplace) {
  Pseudonymizer p("name key one");
  p.warm_up_names();
  const std::u32string harriet = p.replace(U"Harriet", "PERSON");
  EXPECT_NE(harriet, U"Harriet");
  EXPECT_EQ(p.replace(U"HARRIET", "PERSON"), to_upper(harriet));
  EXPECT_EQ(p.replace(U"harriet", "FIRST_NAME"), to_lower(harriet));
  EXPECT_EQ(p.replace(U"  Harriet ", "PERSON"), U"  " + harriet + U" ");
  // A whole name is routed word by word: its given name agrees with the lone word.
  const std::u32string whole = p.replace(U"Harriet Smith", "PERSON");
  EXPECT_EQ(whole, harriet + U" " + p.replace(U"Smith", "PERSON"));
  // Another maker with the key agrees, and builds nothing again.
  Pseudonymizer q("name key one");
  EXPECT_EQ(q.replace(U"Harriet", "PERSON"), harriet);
  EXPECT_EQ(q.static_dups(), 0);
}

TEST(NameWords, HashPools) {
  Pseudonymizer p("name key one");
  PseudonymizerProbe k(p);
  const auto& census = detail::_census();
  // Region pools: Gaelic shapes draw on curated Gaelic surnames of the keyed initial;
  // short or accented keys get none; South Asian and Japanese shapes their region's class.
  const auto gael = k.region_pools(U"mcgillicuddy");
  const char32_t gx = k.want(U"mcgillicuddy", 'L');
  EXPECT_EQ(gael.size(), lex().gaelic.count(gx));
  for (const auto* pool : gael)
    for (const std::u32string& n : *pool) EXPECT_EQ(n[0], gx);
  EXPECT_TRUE(k.region_pools(U"rao").empty());
  EXPECT_TRUE(k.region_pools(U"ramakrishnán").empty());
  EXPECT_EQ(k.region_pools(U"ramakrishnan").size(), 2u);
  EXPECT_EQ(k.region_pools(U"yamamoto").size(), 2u);
  EXPECT_TRUE(k.region_pools(U"smithson").empty());
  // Surname pools: the same-length pool leads only when it holds 48 names or more.
  for (std::u32string key : {U"xu", U"zimmermannova", U"abbott", U"walker"}) {
    const auto pools = k.sur_pools(key);
    ASSERT_TRUE(pools.size() == 3 || pools.size() == 4) << to_utf8(key);
    EXPECT_EQ(pools.back(), &lex().r_pool.at("L"));
    if (pools.size() == 4) EXPECT_GE(pools[0]->size(), 48u);
  }
  // Given pools: six, or seven with short forms in front; the extension pool of
  // FU reaches all three kinds, that of FM only male names.
  const auto fu = k.given_pools(U"kerry", "FU");
  const auto fm = k.given_pools(U"kerry", "FM");
  EXPECT_GE(fu.size(), 6u);
  EXPECT_LE(fu.size(), 7u);
  std::set<std::string> kinds;
  for (const std::u32string& n : *fu[fu.size() - 5]) kinds.insert(lex().r_kind.count(casefold(n)) ? lex().r_kind.at(casefold(n)) : "?");
  EXPECT_GT(kinds.size(), 1u);
  for (const std::u32string& n : *fm[fm.size() - 5])
    if (lex().r_kind.count(casefold(n))) EXPECT_EQ(lex().r_kind.at(casefold(n)), "FM") << to_utf8(n);
  // Census picks: a small family gives nothing; the letter pick always gives a name.
  detail::KeyMap<Key> none, all;
  EXPECT_FALSE(k.census_family_pick(U"tanaka", "ja", U'X', none));
  EXPECT_TRUE(k.census_family_pick(U"kowalski", "sl", U'K', none));
  const char32_t sx = k.want(U"qwrtplk", 'L');
  for (const std::u32string& n : detail::_census_letter().at(sx)) all[casefold(n)] = U"someone";
  const std::u32string forced = k.census_pick(U"qwrtplk", all);
  EXPECT_EQ(forced[0], sx);
  EXPECT_TRUE(census.family.count(casefold(forced)));
}

// Every name stand-in depends on the tags, the tables and the build order of
// the key's name tables: these answers must not change by accident.
TEST(NameWords, GoldenAnswers) {
  Pseudonymizer p("golden key");
  const std::pair<std::u32string, std::u32string> rows[] = {
      {U"Harriet", U"Georgina"}, {U"Smith", U"Case"},     {U"Kowalska", U"Twardowska"}, {U"Tom", U"Jim"},
      {U"Zzyzx", U"Yerty"},      {U"O'Brien", U"Edwards"}, {U"José", U"Kipp"}};
  for (const auto& [word, want] : rows) EXPECT_EQ(p.replace(word, "PERSON"), want) << to_utf8(word);
}

}  // namespace
}  // namespace tw
