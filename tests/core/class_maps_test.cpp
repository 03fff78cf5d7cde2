// Keyed name classes: the initial-letter map, halves, the share-out of
// extension names, borrowing, person maps and street-word maps, for every
// class under several keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#include <unistd.h>

#include "core/digest.h"
#include "core/name_fold.h"
#include "core/name_lexicon.h"
#include "core/text.h"
#include "tests/core/probe.h"

namespace tw {
namespace {

using detail::_conflict;
using detail::Key;
using detail::Names;

const detail::NameLexicon& lex() { return detail::_lex(); }

std::u32string u(const char* s) { return from_utf8(s); }

TEST(ClassMaps, InitialMapMovesEveryLetterWithinItsTier) {
  for (const char* key : {"key one", "key two", "key three"}) {
    Pseudonymizer p(key);
    PseudonymizerProbe k(p);
    std::set<std::u32string> images;
    for (char32_t c = U'A'; c <= U'Z'; ++c) {
      const std::u32string img = k.sig_char(std::u32string(1, c));
      ASSERT_EQ(img.size(), 1u);
      images.insert(img);
      EXPECT_EQ(k.tau_char(std::u32string(1, c)), img);
      const std::string_view tier = detail::TIER_OF(c);
      EXPECT_NE(tier.find(static_cast<char>(img[0])), std::string_view::npos) << key << " " << static_cast<char>(c);
      if (c == U'X') EXPECT_EQ(img, U"X");
      else EXPECT_NE(img[0], c) << key;
      EXPECT_EQ(k.want(std::u32string(1, c - U'A' + U'a'), 'F'), img[0]);
      EXPECT_EQ(k.want(std::u32string(1, c - U'A' + U'a'), 'L'), img[0]);
    }
    EXPECT_EQ(images.size(), 26u);  // a permutation
    // Case kept, accents dropped; anything else unchanged.
    EXPECT_EQ(k.sig_char(U"c"), to_lower(k.sig_char(U"C")));
    EXPECT_EQ(k.sig_char(U"É"), k.sig_char(U"E"));
    EXPECT_EQ(k.sig_char(U"é"), to_lower(k.sig_char(U"E")));
    for (std::u32string same : {U"7", U" ", U"Ж", U""}) EXPECT_EQ(k.sig_char(same), same);
  }
  Pseudonymizer a("key one"), b("key two");
  PseudonymizerProbe ka(a), kb(b);
  std::u32string ma, mb;
  for (char32_t c = U'A'; c <= U'Z'; ++c) ma += ka.sig_char(std::u32string(1, c)), mb += kb.sig_char(std::u32string(1, c));
  EXPECT_NE(ma, mb);
}

TEST(ClassMaps, HalvesSplitByEndingOrByListing) {
  Pseudonymizer p("key one");
  PseudonymizerProbe k(p);
  std::vector<std::string> split;
  for (const std::string& cid : lex().sorted_classes) {
    const auto h = k.halves(cid);
    size_t total = 0;
    for (const auto& half : h) total += half.size();
    EXPECT_EQ(total, lex().members(cid)->size()) << cid;
    if (h.size() == 2) split.push_back(cid);
  }
  EXPECT_EQ(split, (std::vector<std::string>{"cs:L", "ko:L", "lv:L", "sk:L", "vi:L", "zh:L"}));
  // The feminine half comes first.
  const auto h = k.halves("cs:L");
  for (size_t i : h[0]) {
    const std::u32string& m = lex().members("cs:L")->at(i);
    EXPECT_EQ(m.back(), U'á') << to_utf8(m);
  }
}

TEST(ClassMaps, ShareOutHandsEachExtensionNameOnce) {
  Pseudonymizer p("key one");
  PseudonymizerProbe k(p);
  std::set<Key> handed;
  size_t count = 0;
  for (const auto& [where, names] : k.ext_alloc()) {
    const auto& [cid, h, x] = where;
    EXPECT_FALSE(detail::in_world_locs(detail::class_locale(cid))) << cid;
    for (const std::u32string& n : names) {
      ++count;
      EXPECT_TRUE(handed.insert(casefold(n)).second) << to_utf8(n);
      EXPECT_EQ(detail::_ini(casefold(n))[0], x) << to_utf8(n);
      EXPECT_FALSE(lex().dom.count(casefold(n))) << to_utf8(n);
    }
  }
  for (const auto& [member, given] : k.dual_given_alloc()) {
    EXPECT_TRUE(lex().dual_given.count(member));
    EXPECT_TRUE(handed.insert(casefold(given)).second) << to_utf8(given);
    EXPECT_EQ(detail::_ini(casefold(given))[0], k.want(member, 'L'));
  }
  EXPECT_EQ(handed.size(), k.ext_taken().size());
  EXPECT_GT(count, 0u);
  // Free surnames are those no class took.
  for (char32_t x = U'A'; x <= U'Z'; ++x)
    for (const std::u32string& n : k.ext_free(x)) EXPECT_FALSE(handed.count(casefold(n))) << to_utf8(n);
  // The share-out does not depend on who asks first.
  Pseudonymizer q("key one");
  PseudonymizerProbe kq(q);
  kq.class_map("de:FF", "p");
  EXPECT_EQ(kq.ext_alloc(), k.ext_alloc());
}

TEST(ClassMaps, BorrowingStaysWithinRelatedLocales) {
  Pseudonymizer p("key one");
  PseudonymizerProbe k(p);
  auto owner = [](const std::u32string& n) { return lex().dom.at(casefold(n)); };
  // A Russian given name borrows only ASCII names of Czech, Slovak and Polish classes of its own kind.
  const auto ru = k.borrow_pool("ru:FM", U'K', U"kirill");
  ASSERT_EQ(ru.size(), 1u);
  EXPECT_FALSE(ru[0]->empty());
  for (const std::u32string& n : *ru[0]) {
    const std::string o = owner(n);
    EXPECT_TRUE(o == "cs:FM" || o == "sk:FM" || o == "pl:FM") << o;
    EXPECT_TRUE(std::all_of(n.begin(), n.end(), [](char32_t c) { return c < 0x80; }));
    EXPECT_EQ(n[0], U'K');
  }
  // A Japanese given name has nobody to borrow from.
  EXPECT_TRUE(k.borrow_pool("ja:FM", U'K', U"kenji")[0]->empty());
  // A Czech surname ending in á finds feminine donors only; a European locale has a second pool.
  const auto cs = k.borrow_pool("cs:L", U'N', U"nováková");
  ASSERT_EQ(cs.size(), 2u);
  for (const std::u32string& n : *cs[0]) {
    const std::string o = owner(n);
    EXPECT_TRUE(detail::_sur_fem(casefold(n), detail::class_locale(o))) << to_utf8(n);
  }
  for (const std::u32string& n : *k.borrow_pool("cs:L", U'N', U"novak")[0])
    EXPECT_FALSE(detail::_sur_fem(casefold(n), detail::class_locale(owner(n)))) << to_utf8(n);
}

struct Stats {
  size_t names = 0, fixed = 0, look_alike = 0, off_initial = 0;
  bool operator==(const Stats&) const = default;
};

// Checks the invariants of every person map under one key and counts what
// the maps may miss by design (a wanted initial the tables cannot supply).
Stats check_person_maps(Pseudonymizer& p) {
  PseudonymizerProbe k(p);
  const auto& dg = k.dual_given_alloc();
  std::set<Key> ext_sur;  // extension surnames include given names of surname shape
  for (const auto& [x, names] : lex().ext_sur)
    for (const std::u32string& n : names) ext_sur.insert(casefold(n));
  Stats st;
  for (const std::string& cid : lex().sorted_classes) {
    const auto& m = k.class_map(cid, "p");
    const Names& members = *lex().members(cid);
    EXPECT_EQ(m.size(), members.size()) << cid;
    const std::string_view kind = detail::class_kind(cid);
    std::set<Key> seen;
    for (const std::u32string& sp : members) {
      const Key key = casefold(sp);
      auto it = m.find(key);
      if (it == m.end()) {
        ADD_FAILURE() << cid << " misses " << to_utf8(sp);
        continue;
      }
      const Key s = casefold(it->second);
      ++st.names;
      EXPECT_TRUE(seen.insert(s).second) << cid << ": two names map to " << to_utf8(it->second);
      st.fixed += s == key;
      st.look_alike += _conflict(key, s);
      st.off_initial += detail::_ini(s)[0] != k.want(key, kind[0]);
      // Gender and kind kept: the stand-in's own class or hashed kind.
      std::string sk;
      if (auto d = lex().dom.find(s); d != lex().dom.end()) sk = std::string(detail::class_kind(d->second));
      else if (auto r = lex().r_kind.find(s); r != lex().r_kind.end()) sk = r->second;
      if (kind == "L") {
        if (dg.count(key)) EXPECT_EQ(it->second, dg.at(key));
        else EXPECT_TRUE(sk.empty() || sk == "L" || ext_sur.count(s)) << cid << " " << to_utf8(sp) << " -> " << to_utf8(it->second) << " " << sk;
      } else if (kind == "FM") {
        EXPECT_TRUE(sk == "FM" || sk == "FU") << cid << " " << to_utf8(sp) << " -> " << to_utf8(it->second) << " " << sk;
      } else if (kind == "FF") {
        EXPECT_TRUE(sk == "FF" || sk == "FU") << cid << " " << to_utf8(sp) << " -> " << to_utf8(it->second) << " " << sk;
      } else {
        EXPECT_EQ(sk.substr(0, 1), "F") << cid << " " << to_utf8(sp) << " -> " << to_utf8(it->second);
      }
    }
  }
  return st;
}

TEST(ClassMaps, PersonMapsForEveryClassUnderThreeKeys) {
  // Frozen from our tables: no name maps to itself or a look-alike; a few in
  // ten take a stand-in of another initial where a class (mostly small
  // regional surname classes) cannot supply the wanted one.
  const std::pair<const char*, Stats> rows[] = {
      {"key one", {31690, 0, 0, 3006}},
      {"key two", {31690, 0, 0, 3059}},
      {"key three", {31690, 0, 0, 3201}},
  };
  for (const auto& [key, want] : rows) {
    Pseudonymizer p(key);
    EXPECT_EQ(check_person_maps(p), want) << key;
  }
}

// Every class map of a key, in a fixed order, as one digest.
std::string maps_digest(const char* key, bool reverse) {
  Pseudonymizer p(key);
  PseudonymizerProbe k(p);
  std::vector<std::string> cids = lex().sorted_classes;
  if (reverse) std::reverse(cids.begin(), cids.end());
  for (const std::string& cid : cids) {
    k.class_map(cid, "p");
    if (cid.rfind("us:", 0) == 0) k.class_map(cid, "s");
  }
  std::u32string all;
  for (const std::string& cid : lex().sorted_classes)
    for (const char* purpose : {"p", "s"}) {
      if (*purpose == 's' && cid.rfind("us:", 0) != 0) continue;
      const auto& m = k.class_map(cid, purpose);
      for (const std::u32string& sp : *lex().members(cid)) all += casefold(sp) + U"=" + m.at(casefold(sp)) + U"\n";
    }
  Digest d = digest({all});
  char buf[40];
  std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(d.a), static_cast<unsigned long long>(d.b));
  return buf;
}

// Run in a child process by the test below.
TEST(ClassMaps, DISABLED_PrintDigestForParent) {
  const char* key = std::getenv("TW_CLASS_MAP_KEY");
  ASSERT_NE(key, nullptr);
  std::printf("digest=%s\n", maps_digest(key, false).c_str());
}

TEST(ClassMaps, SameKeySameMapsInAnotherProcess) {
  const std::string here = maps_digest("key one", false);
  EXPECT_EQ(maps_digest("key one", true), here);  // the order of requests changes nothing
  EXPECT_NE(maps_digest("key two", false), here);
  char self[4096] = {0};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string cmd = std::string("TW_CLASS_MAP_KEY='key one' '") + self +
                          "' --gtest_also_run_disabled_tests --gtest_filter=ClassMaps.DISABLED_PrintDigestForParent";
  FILE* child = popen(cmd.c_str(), "r");
  ASSERT_NE(child, nullptr);
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, child)) out += buf;
  EXPECT_EQ(pclose(child), 0);
  EXPECT_NE(out.find("digest=" + here), std::string::npos) << out;
}

TEST(ClassMaps, StreetWordsDerangeWithinTheirClass) {
  Pseudonymizer p("key one");
  PseudonymizerProbe k(p);
  for (const std::string& cid : lex().sorted_classes) {
    if (cid.rfind("us:", 0) != 0) continue;
    const auto& m = k.class_map(cid, "s");
    const Names& members = *lex().members(cid);
    std::set<std::u32string> targets;
    for (const std::u32string& sp : members) {
      const std::u32string& s = m.at(casefold(sp));
      EXPECT_NE(s, sp) << cid;
      EXPECT_NE(std::find(members.begin(), members.end(), s), members.end()) << cid;
      targets.insert(s);
    }
    EXPECT_EQ(targets.size(), members.size()) << cid;  // a permutation of the class
  }
}

TEST(ClassMaps, GroupDerangement) {
  Pseudonymizer p("key one");
  PseudonymizerProbe k(p);
  const std::vector<std::u32string> keys = {U"oak", U"elm", U"ash", U"maple", U"cedar", U"birch", U"pine", U"willow"};
  std::vector<size_t> all(keys.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  auto d = k.derange(keys, all, "s|test");
  EXPECT_TRUE(d.stuck.empty());
  std::set<size_t> hit;
  for (size_t j = 0; j < d.order.size(); ++j) {
    EXPECT_NE(d.targets[j], j);
    hit.insert(d.targets[j]);
  }
  EXPECT_EQ(hit.size(), keys.size());
  // A group of one is stuck and maps to itself; two look-alikes stay stuck.
  auto one = k.derange(keys, {3}, "s|test");
  EXPECT_EQ(one.stuck, std::vector<size_t>{0});
  const std::vector<std::u32string> twins = {U"anna", U"annabel"};
  EXPECT_EQ(k.derange(twins, {0, 1}, "s|test").stuck.size(), 2u);
}

TEST(ClassMaps, PoolHelpers) {
  Pseudonymizer p("key one");
  PseudonymizerProbe k(p);
  const Names pool = {U"Ellen", U"Émile", U"ellen", U"Bob"};
  EXPECT_EQ(k.same_letter("test", pool, U'e'), (Names{U"Ellen", U"ellen"}));
  // A pool whose every name looks like the key falls through to the next.
  const Names alike = {U"Martina", U"Martinez"}, other = {U"Oakley", U"Upton"};
  const std::u32string got = k.pick("s", {&alike, &other}, U"martin");
  EXPECT_TRUE(got == U"Oakley" || got == U"Upton") << to_utf8(got);
  // With no way out the first pool still answers.
  const std::u32string forced = k.pick("s", {&alike}, U"martin");
  EXPECT_TRUE(forced == U"Martina" || forced == U"Martinez");
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

TEST(ClassMaps, ShortFormsFollowTheirFullForm) {
  // A short form that is a class member, with its full form (same first
  // letter) in the class, takes a short form of the full form's stand-in
  // where the class has one; a given name that is also a common surname is
  // never moved for it.
  Pseudonymizer p("key one");
  PseudonymizerProbe k(p);
  size_t pairs = 0, linked = 0;
  for (const std::string& cid : lex().sorted_classes) {
    if (detail::class_kind(cid)[0] != 'F') continue;
    const auto& m = k.class_map(cid, "p");
    for (const auto& [s, st] : m) {
      auto fs = lex().formals.find(s);
      if (fs == lex().formals.end() || lex().sur_given.count(s)) continue;
      for (const Key& f : fs->second) {
        if (!m.count(f) || f[0] != s[0]) continue;
        auto nicks = lex().nicks.find(casefold(m.at(f)));
        bool possible = false;
        if (nicks != lex().nicks.end())
          for (const Key& c : nicks->second) possible = possible || (m.count(c) && !_conflict(s, c));
        if (!possible) continue;
        ++pairs;
        const auto& nf = nicks->second;
        linked += std::find(nf.begin(), nf.end(), casefold(st)) != nf.end();
        break;
      }
    }
  }
  EXPECT_EQ(pairs, 4u);  // with our tables
  EXPECT_EQ(linked, pairs);
}

}  // namespace
}  // namespace tw
