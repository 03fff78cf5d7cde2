// The process-wide name lexicon: class ownership, short forms and reserves,
// folded spellings, extension names, and the look-alike test.
#include "core/name_lexicon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/text.h"

namespace tw::detail {
namespace {

size_t total(const ByInitial& m) {
  size_t n = 0;
  for (const auto& [i, l] : m) n += l.size();
  return n;
}

TEST(NameLexicon, SizesOfOurTables) {
  const NameLexicon& lex = _lex();
  size_t members = 0;
  for (const auto& [cid, m] : lex.classes) members += m.size();
  std::map<char, size_t> ns_g, res_g;
  for (const auto& [k, g] : lex.ns) ++ns_g[g];
  for (const auto& [k, g] : lex.ns_res) ++res_g[g];
  std::map<std::string, size_t> rk, pools;
  for (const auto& [k, g] : lex.r_kind) ++rk[g];
  for (const auto& [k, p] : lex.r_pool) pools[k] = p.size();
  size_t rank_max = 0;
  for (const auto& [k, r] : lex.given_rank) rank_max = std::max(rank_max, r);
  std::map<std::string, size_t> region;
  for (const auto& [k, r] : lex.ns_region) ++region[r];
  const std::map<std::string, size_t> got = {
      {"classes", lex.classes.size()}, {"members", members}, {"dom", lex.dom.size()}, {"canon", lex.canon.size()},
      {"world_keys", lex.world_keys.size()}, {"us_moved", lex.us_moved.size()}, {"sur_listed", lex.sur_listed.size()},
      {"sur_given", lex.sur_given.size()}, {"gaelic_keys", lex.gaelic_keys.size()}, {"gaelic", total(lex.gaelic)},
      {"gaelic_initials", lex.gaelic.size()}, {"familiar_ext", lex.familiar_ext.size()}, {"sur_strong", lex.sur_strong.size()},
      {"sur_any", lex.sur_any.size()}, {"world_rank", lex.world_rank.size()}, {"r_kind", lex.r_kind.size()},
      {"r_FF", rk["FF"]}, {"r_FM", rk["FM"]}, {"r_FU", rk["FU"]}, {"r_L", rk["L"]},
      {"pool_FF", pools["FF"]}, {"pool_FM", pools["FM"]}, {"pool_FU", pools["FU"]}, {"pool_L", pools["L"]}, {"pool_F", pools["F"]},
      {"fold_canon", lex.fold_canon.size()}, {"alias", lex.alias.size()}, {"street_pool", lex.street_pool.size()},
      {"us_state_cities", lex.us_state_cities.size()}, {"us_city", lex.us_city.size()}, {"uk_area_towns", lex.uk_area_towns.size()},
      {"uk_town", lex.uk_town.size()}, {"uk_area_set", lex.uk_area_set.size()}, {"us_states", lex.us_states.size()},
      {"state_names", lex.state_names.size()}, {"countries", lex.countries.size()}, {"city_roots", lex.city_roots.size()},
      {"company_words", lex.company_words.size()}, {"starts", lex.starts.size()}, {"starts_ma", lex.starts.at("ma")},
      {"nicks", lex.nicks.size()}, {"formals", lex.formals.size()}, {"fam", lex.fam.size()}, {"dual", lex.dual.size()},
      {"dual_given", lex.dual_given.size()}, {"f_kind", lex.f_kind.size()}, {"nick_override", lex.nick_override.size()},
      {"ns", lex.ns.size()}, {"ns_M", ns_g['M']}, {"ns_F", ns_g['F']}, {"ns_U", ns_g['U']},
      {"ns_res", lex.ns_res.size()}, {"res_M", res_g['M']}, {"res_F", res_g['F']}, {"res_U", res_g['U']},
      {"ns_out", lex.ns_out.size()}, {"nick_same", lex.nick_same.size()}, {"cross_link", lex.cross_link.size()},
      {"given_rank", lex.given_rank.size()}, {"given_rank_max", rank_max},
      {"region_en", region["en"]}, {"region_sa", region["sa"]}, {"region_ru", region["ru"]}, {"region_en_IN", region["en_IN"]},
      {"ext_FF", total(lex.ext_given.at("FF"))}, {"ext_FF_initials", lex.ext_given.at("FF").size()},
      {"ext_FM", total(lex.ext_given.at("FM"))}, {"ext_FM_initials", lex.ext_given.at("FM").size()},
      {"ext_FU", total(lex.ext_given.at("FU"))}, {"ext_FU_initials", lex.ext_given.at("FU").size()},
      {"ext_sur", total(lex.ext_sur)}, {"ext_sur_initials", lex.ext_sur.size()},
      {"hash_sur", total(lex.hash_sur)}, {"hash_sur_initials", lex.hash_sur.size()},
  };
  // Frozen from our tables; a change to a table or a build step shows here.
  const std::map<std::string, size_t> want = {
      {"alias", 6771}, {"canon", 39783}, {"city_roots", 793}, {"classes", 127}, {"company_words", 238}, {"countries", 40}, {"cross_link", 30}, {"dom", 31820}, {"dual", 36}, {"dual_given", 21}, {"ext_FF", 2762}, {"ext_FF_initials", 25}, {"ext_FM", 1851}, {"ext_FM_initials", 26}, {"ext_FU", 135}, {"ext_FU_initials", 20}, {"ext_sur", 2168}, {"ext_sur_initials", 25}, {"f_kind", 349}, {"fam", 801}, {"familiar_ext", 126}, {"fold_canon", 8045}, {"formals", 440}, {"gaelic", 92}, {"gaelic_initials", 17}, {"gaelic_keys", 127}, {"given_rank", 2003}, {"given_rank_max", 343}, {"hash_sur", 305}, {"hash_sur_initials", 15}, {"members", 31690}, {"nick_override", 8}, {"nick_same", 285}, {"nicks", 362}, {"ns", 375}, {"ns_F", 169}, {"ns_M", 178}, {"ns_U", 28}, {"ns_out", 656}, {"ns_res", 281}, {"pool_F", 530}, {"pool_FF", 279}, {"pool_FM", 228}, {"pool_FU", 23}, {"pool_L", 1879}, {"r_FF", 3279}, {"r_FM", 2381}, {"r_FU", 267}, {"r_L", 2036}, {"r_kind", 7963}, {"region_en", 345}, {"region_en_IN", 0}, {"region_ru", 2}, {"region_sa", 28}, {"res_F", 109}, {"res_M", 99}, {"res_U", 73}, {"starts", 409}, {"starts_ma", 1793}, {"state_names", 51}, {"street_pool", 80}, {"sur_any", 144}, {"sur_given", 85}, {"sur_listed", 30700}, {"sur_strong", 55}, {"uk_area_set", 121}, {"uk_area_towns", 113}, {"uk_town", 367}, {"us_city", 369}, {"us_moved", 27}, {"us_state_cities", 50}, {"us_states", 52}, {"world_keys", 1452}, {"world_rank", 1620}};
  EXPECT_EQ(got, want);
}

TEST(NameLexicon, ClassOwnershipAndShortForms) {
  const NameLexicon& lex = _lex();
  auto in_class = [&](const char* cid, std::u32string_view spelling) {
    const Names* m = lex.members(cid);
    return m && std::find(m->begin(), m->end(), spelling) != m->end();
  };
  // An American surname of a world region moves to that region's class.
  EXPECT_TRUE(in_class("zh:L", U"Zhang"));
  EXPECT_FALSE(in_class("us:L", U"Zhang"));
  EXPECT_TRUE(lex.us_moved.count(U"zhang"));
  EXPECT_TRUE(lex.world_keys.count(U"zhang"));
  EXPECT_TRUE(lex.region_moved.count("zh:L"));
  // A short form leaves its class but keeps its owner, and stays known.
  EXPECT_EQ(lex.ns.at(U"tom"), 'M');
  EXPECT_FALSE(in_class("us:FM", U"Tom"));
  EXPECT_EQ(lex.dom.at(U"tom"), "us:FM");
  EXPECT_TRUE(lex.known(U"tom"));
  EXPECT_FALSE(lex.known(U"zzqx"));
  // An odd word becomes a hashed name of its class's kind; kim is a surname first.
  EXPECT_FALSE(lex.dom.count(U"lim"));
  EXPECT_EQ(lex.r_kind.at(U"lim"), "L");
  EXPECT_FALSE(in_class("ko:L", U"Lim"));
  EXPECT_FALSE(lex.ns.count(U"kim"));
  // Families: "al" belongs to six, a formal to its own.
  EXPECT_EQ(lex.formals.at(U"al").size(), 6u);
  EXPECT_TRUE(lex.fam.at(U"thomas").count(U"thomas"));
  // Commonness: the male rank wins for a name on both lists.
  EXPECT_EQ(lex.given_rank.at(U"jamie"), 184u);
  // Reserves are spare given names outside every class and pool.
  for (const auto& [k, g] : lex.ns_res) {
    EXPECT_FALSE(lex.dom.count(k)) << to_utf8(k);
    EXPECT_TRUE(lex.known(k)) << to_utf8(k);
    EXPECT_GE(k.size(), 3u);
    EXPECT_LE(k.size(), 6u);
  }
  for (const auto& [kind, pool] : lex.r_pool)
    for (const std::u32string& sp : pool) EXPECT_FALSE(lex.ns_out.count(casefold(sp))) << kind << " " << to_utf8(sp);
  // Classes are disjoint and hold no short form or reserve.
  std::set<std::u32string> seen;
  for (const auto& [cid, m] : lex.classes)
    for (const std::u32string& sp : m) {
      EXPECT_TRUE(seen.insert(casefold(sp)).second) << cid << " " << to_utf8(sp);
      EXPECT_FALSE(lex.ns_out.count(casefold(sp))) << to_utf8(sp);
    }
}

TEST(NameLexicon, FoldedSpellingsLeadToTheirName) {
  const NameLexicon& lex = _lex();
  EXPECT_EQ(lex.ckey(U"o'brien"), U"obrien");
  EXPECT_EQ(lex.ckey(U"d'alia"), U"d'alia");
  EXPECT_EQ(lex.ckey(U"smith"), U"smith");
  EXPECT_EQ(lex.ckey(U"zz'qx"), U"zz'qx");
  // dunya is an Arabic given name of its own here, so it stands for itself, not for Dünya.
  EXPECT_EQ(lex.fold_canon.at(U"dunya"), U"dunya");
  EXPECT_FALSE(lex.alias.count(U"dunya"));
  EXPECT_EQ(lex.alias.at(U"thiongo"), U"thiong'o");
  EXPECT_TRUE(lex.known(U"o'brien"));
}

TEST(NameLexicon, ClassAccessors) {
  const NameLexicon& lex = _lex();
  EXPECT_TRUE(std::is_sorted(lex.sorted_classes.begin(), lex.sorted_classes.end()));
  EXPECT_EQ(lex.sorted_classes.size(), lex.classes.size());
  // by_letter leaves out a member with an apostrophe, which letters still counts.
  bool found = false;
  for (const auto& [cid, m] : lex.classes) {
    ASSERT_EQ(lex.letters(cid).size(), m.size());
    size_t alpha = 0;
    for (const auto& [i, l] : lex.by_letter(cid)) alpha += l.size();
    for (const std::u32string& sp : m)
      if (sp.find(U'\'') != std::u32string::npos) found = true;
    EXPECT_LE(alpha, m.size());
  }
  EXPECT_TRUE(found);
  const auto& d = lex.by_letter("us:L");
  for (const auto& [i, l] : d)
    for (const std::u32string& sp : l) EXPECT_EQ(sp.find(U'\''), std::u32string::npos);
}

TEST(NameLexicon, LookAlikes) {
  struct Row {
    std::u32string a, b;
    bool conflict;
  };
  const Row rows[] = {
      {U"Tom", U"Thomas", true},          // one family
      {U"Liz", U"Elizabeth", true},       // one family, no shared letters needed
      {U"Al", U"Albert", true},           // family, not containment (2 letters)
      {U"Martin", U"Martina", true},      // containment
      {U"Robertson", U"Albertson", true}, // same last 5
      {U"Johnston", U"Johnathan", true},  // same first 4
      {U"Anna", U"Anna", true},           // itself
      {U"Dvořák", U"dvorak", true},       // folded alike
      {U"Mark", U"Mary", false},          // 4 letters: no prefix rule
      {U"Al", U"Alan", true},             // al is a short form of alan
      {U"Ann", U"Annabel", true},
      {U"Oliver", U"Harper", false},
      {U"Smith", U"Jones", false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(_conflict(r.a, r.b), r.conflict) << to_utf8(r.a) << " " << to_utf8(r.b);
    EXPECT_EQ(_conflict(r.b, r.a), r.conflict) << to_utf8(r.b) << " " << to_utf8(r.a);
  }
}

}  // namespace
}  // namespace tw::detail
