// Name classes under a key: the keyed initial-letter map that every listed
// name's stand-in follows, the split of a class into halves mapped apart, the
// once-per-key share-out of extension names among the classes, and the pools
// of related locales a class borrows from when its letters run short.
#include <algorithm>
#include <set>

#include "core/name_fold.h"
#include "core/pseudonymizer.h"
#include "core/tags.h"
#include "core/text.h"

namespace tw {

using detail::ByInitial;
using detail::Key;
using detail::Names;
using detail::NameLexicon;

namespace {

// Locales whose surname classes split by feminine ending.
const std::map<std::string_view, std::vector<std::u32string_view>> GENDERED_SURNAMES = {
    {"cs", {U"á"}}, {"sk", {U"á"}}, {"lv", {U"a", U"e"}}};

// Locales for which _borrow_pool adds a second pool, taken from the given-name group of "de". The
// five northern locales stand here though they are not in that group, so this second pool is what
// brings a "sv" class names from "de" or "fr".
const std::set<std::string_view> EURO_LOCS = {"de", "nl", "fr", "it", "es", "pt", "pl", "cs", "sk", "sl", "hr",
                                              "ro", "hu", "lv", "lt", "et", "ga", "is", "no", "da", "sv", "fi"};

using Groups = std::map<std::string_view, std::vector<std::string_view>>;

// Each locale of a group maps to the whole group.
void add_group(Groups& g, std::initializer_list<std::string_view> locales) {
  // A later assignment for the same locale replaces the earlier one, so a locale named in two
  // groups keeps only the last. The views point at string literals, which is why the tables can
  // hold them without owning the text.
  for (std::string_view l : locales) g[l] = locales;
}

// Locales whose classes a locale's given names may borrow from.
const Groups& borrow_group() {
  // Built once, on the first call. The entries made by add_group are mutual, while those set by
  // hand run one way: "en_PK" may borrow from "en_IN", but "en_IN" borrows only from itself and
  // "sa".
  static const Groups g = [] {
    Groups out;
    add_group(out, {"de", "nl", "fr", "it", "es", "pt", "pl", "cs", "sk", "sl", "hr", "ro", "hu", "lv", "lt", "et", "ga"});
    add_group(out, {"is", "no", "da", "sv", "fi"});
    add_group(out, {"en_KE", "en_NG", "ig", "yo", "ha", "sw", "zu"});
    add_group(out, {"tr", "az", "uz"});
    out["en_PK"] = {"en_IN", "en_PK"};
    out["en_IN"] = {"en_IN", "sa"};
    out["sa"] = {"sa", "en_IN"};
    out["ar"] = {"ar", "en_PK"};
    out["ru"] = {"ru", "cs", "sk", "pl"};
    // A group of one leaves only the other classes of the same locale to borrow from, because
    // _borrow_one skips the asking class itself.
    for (std::string_view l : {"zh", "ja", "vi"}) out[l] = {l};
    return out;
  }();
  return g;
}

// Locales whose surname classes a locale's surnames may borrow from.
const Groups& borrow_sur() {
  // No locale stands in two of these groups, so the order of the calls does not matter here. A
  // locale that has given-name loans but no entry here, such as "ru" or "is", finds no surname
  // group.
  static const Groups g = [] {
    Groups out;
    add_group(out, {"it", "es", "pt", "fr", "ro"});
    add_group(out, {"de", "nl"});
    add_group(out, {"sv", "no", "da", "fi", "et"});
    add_group(out, {"cs", "sk", "pl", "hr", "sl"});
    add_group(out, {"lv", "lt"});
    add_group(out, {"en_KE", "en_NG", "ig", "yo", "ha", "sw", "zu", "tw"});
    add_group(out, {"tr", "az", "uz"});
    add_group(out, {"en_IN", "en_PK"});
    add_group(out, {"ga", "hu"});
    for (std::string_view l : {"ar", "zh", "ja", "ko", "vi"}) out[l] = {l};
    return out;
  }();
  return g;
}

// The length test must come first: without it the subtraction would wrap around for a key shorter
// than the ending.
bool ends_with(const Key& k, std::u32string_view e) { return k.size() >= e.size() && k.compare(k.size() - e.size(), e.size(), e) == 0; }

// Source kinds of extension names for a class kind, in order.
std::vector<std::string> source_kinds(std::string_view kind) {
  // The order counts, since a draw uses up the first kind before it turns to the next. A kind
  // other than the three given-name ones falls through to the surname source.
  if (kind == "FM") return {"FM", "FU"};
  if (kind == "FF") return {"FF", "FU"};
  if (kind == "FU") return {"FU", "FM", "FF"};
  return {"L"};
}

}  // namespace

namespace detail {
bool borrows_given(std::string_view locale) { return borrow_group().count(locale) > 0; }
bool borrows_surnames(std::string_view locale) { return borrow_sur().count(locale) > 0; }
// A locale without an entry holds nothing, not even itself.
bool borrow_group_holds(bool surnames, std::string_view locale, std::string_view other) {
  const Groups& table = surnames ? borrow_sur() : borrow_group();
  auto g = table.find(locale);
  return g != table.end() && std::find(g->second.begin(), g->second.end(), other) != g->second.end();
}
}  // namespace detail

// Letters move only within their tier: C goes to one of C, M and S and so can't become B. A tier
// of one letter, such as X, leaves that letter as it is.
Pseudonymizer::LetterMap Pseudonymizer::_letter_map(std::span<const std::string_view> tiers, std::string_view tag) {
  LetterMap m{};
  // Starting from the identity keeps a letter that is in none of the given tiers mapped to itself.
  for (size_t i = 0; i < 26; ++i) m[i] = static_cast<char32_t>(U'A' + i);
  for (std::string_view tier : tiers) {
    // The tier is part of the tweak, so each tier gets its own keyed order, and the tag keeps this
    // map apart from maps made for other uses.
    const std::string tweak = std::string(tag) + "|" + std::string(tier);
    for (size_t i = 0; i < tier.size(); ++i) {
      const size_t j = static_cast<size_t>(_cycle(tier.size(), i, tweak));
      m[static_cast<size_t>(tier[i] - 'A')] = static_cast<char32_t>(tier[j]);
    }
  }
  return m;
}

// The map is made once per key. It is looked up again under the lock because another thread may
// have set it meanwhile. The lock has to be recursive: _alloc already holds it when it reaches
// this method through _want.
const Pseudonymizer::LetterMap& Pseudonymizer::_sigma() {
  if (const LetterMap* ready = _sig.get()) return *ready;
  std::lock_guard<std::recursive_mutex> g(_lock);
  if (const LetterMap* ready = _sig.get()) return *ready;
  return _sig.set(_letter_map(detail::SURNAME_TIERS, tags::INITIAL_MAP));
}

// Maps the first character by the initial of its fold and gives back one letter in the case of the
// original: for "é" the entry of E is read and returned in lower case. A character that doesn't
// lead to A-Z, such as a Cyrillic letter, comes back unchanged.
std::u32string Pseudonymizer::_map_char(std::u32string_view c, const LetterMap& m) {
  if (c.empty()) return {};
  const std::u32string folded = detail::_fold(c.substr(0, 1));
  const std::u32string up = to_upper(folded.empty() ? std::u32string(c.substr(0, 1)) : folded.substr(0, 1));
  if (up.size() != 1 || up[0] < U'A' || up[0] > U'Z') return std::u32string(c);
  const char32_t mapped = m[up[0] - U'A'];
  const bool upper = is_upper(c[0]) && is_letter(c[0]);
  return std::u32string(1, upper ? mapped : static_cast<char32_t>(mapped - U'A' + U'a'));
}

char32_t Pseudonymizer::_want(const Key& key, char /*kind*/) {
  // Given names and surnames share one initial map, so the kind never changes the answer.
  const std::u32string ini = detail::_ini(key);
  if (ini.empty()) return U'\0';
  if (ini[0] < U'A' || ini[0] > U'Z') return ini[0];
  return _sigma()[ini[0] - U'A'];
}

// Returns lists of positions in the class's member list, which together hold each position once.
// An unknown class gives no list, and a class that is not split gives a single one. The place of a
// half in the result is part of the key of _ext_alloc, so the order of the two must stay fixed.
std::vector<std::vector<size_t>> Pseudonymizer::_halves(std::string_view cid) {
  const NameLexicon& lex = detail::_lex();
  const Names* m = lex.members(cid);
  if (!m) return {};
  std::vector<size_t> all(m->size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  const std::string_view loc = detail::class_locale(cid);
  if (detail::class_kind(cid) != "L") return {all};
  std::vector<size_t> a, b;
  if (detail::in_world_locs(loc)) {
    for (size_t i : all) (lex.sur_listed.count(casefold((*m)[i])) ? a : b).push_back(i);
    // A world class splits into listed and other surnames only if American surnames were moved
    // into it, both parts have three names and the listed ones are under half. With 40 members, 12
    // listed names split it (24 < 40), but 20 do not (40 < 40 fails).
    if (a.size() >= 3 && b.size() >= 3 && 2 * a.size() < m->size() && lex.region_moved.count(std::string(cid))) return {a, b};
    return {all};
  }
  auto g = GENDERED_SURNAMES.find(loc);
  if (g == GENDERED_SURNAMES.end()) return {all};
  // Feminine forms go to the first half, so "Dvořáková" in a "cs" class is mapped apart from the
  // masculine names. With fewer than two names on either side the class stays whole.
  for (size_t i : all) {
    const Key k = casefold((*m)[i]);
    const bool fem = std::any_of(g->second.begin(), g->second.end(), [&](std::u32string_view e) { return ends_with(k, e); });
    (fem ? a : b).push_back(i);
  }
  if (a.size() >= 2 && b.size() >= 2) return {a, b};
  return {all};
}

// Shares the extension names out over all classes in one pass. Every draw moves a shared position
// and marks names as taken, so a change in the order of classes, halves or letters can change what
// later ones get under the same key.
void Pseudonymizer::_alloc() {
  // The acquire here pairs with the release store at the end: a thread that sees true also sees
  // the filled tables and needs no lock.
  if (_alloc_done.load(std::memory_order_acquire)) return;
  std::lock_guard<std::recursive_mutex> g(_lock);
  if (_alloc_done.load(std::memory_order_relaxed)) return;
  const NameLexicon& lex = detail::_lex();
  // Source lists: familiar names first, then the rest, each part in keyed order.
  struct Source {
    Names names;
    // The next name to offer. It only moves forward and is shared by all classes that draw on this
    // source.
    size_t pos = 0;
  };
  std::map<std::pair<std::string, char32_t>, Source> sources;
  // Builds a source on first use and keeps an empty one where the lexicon has no names for the
  // kind and letter. The reference handed out stays valid because map nodes don't move when others
  // are added.
  auto source = [&](const std::string& sk, char32_t x) -> Source& {
    auto [it, fresh] = sources.try_emplace({sk, x});
    if (!fresh) return it->second;
    const ByInitial* by = nullptr;
    if (sk == "L") by = &lex.ext_sur;
    else if (auto e = lex.ext_given.find(sk); e != lex.ext_given.end()) by = &e->second;
    if (!by) return it->second;
    auto l = by->find(x);
    if (l == by->end()) return it->second;
    std::vector<std::tuple<bool, u128, std::u32string>> ranked;
    for (const std::u32string& sp : l->second)
      ranked.emplace_back(!lex.familiar_ext.count(casefold(sp)), _h({tags::EXT_ORDER, sk, sp}), sp);
    // False sorts before true, so the familiar names come first, and the keyed hash orders each
    // part.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& p, const auto& q) {
      return std::pair(std::get<0>(p), std::get<1>(p)) < std::pair(std::get<0>(q), std::get<1>(q));
    });
    for (auto& r : ranked) it->second.names.push_back(std::get<2>(r));
    return it->second;
  };
  auto draw = [&](long n, char32_t x, const std::vector<std::string>& kinds, bool hold) {
    Names out;
    for (const std::string& sk : kinds) {
      if (static_cast<long>(out.size()) >= n) break;
      Source& s = source(sk, x);
      const size_t len = s.names.size();
      // With hold, the larger of 12 names and half the list is left undrawn: of 40 names 20 may
      // go, of 20 names 8, of 10 none. Surnames left over this way are what _ext_free later
      // offers.
      const size_t back = hold ? std::max<size_t>(12, len / 2) : 0;
      const size_t stop = len > back ? len - back : 0;
      while (s.pos < stop && static_cast<long>(out.size()) < n) {
        const std::u32string& sp = s.names[s.pos++];
        // A name can stand in more than one source. It is given out once, and later meetings only
        // move the position on.
        if (_ext_taken.insert(casefold(sp)).second) out.push_back(sp);
      }
    }
    return out;
  };
  std::vector<std::tuple<int, std::string>> order;
  for (const std::string& cid : lex.sorted_classes) {
    if (detail::in_world_locs(detail::class_locale(cid))) continue;
    // The American classes draw first and without a reserve, then the "en_" classes, then the
    // rest. Ties are settled by class id.
    const int prio = cid.rfind("us:", 0) == 0 ? 0 : cid.rfind("en_", 0) == 0 ? 1 : 2;
    order.emplace_back(prio, cid);
  }
  std::sort(order.begin(), order.end());
  for (const auto& [prio, cid] : order) {
    const bool hold = prio > 0;
    const std::string kind(detail::class_kind(cid));
    const char kl = kind[0];
    const std::vector<std::string> kinds = source_kinds(kind);
    const Names& m = *lex.members(cid);
    const std::vector<char32_t>& letters = lex.letters(cid);
    const auto halves = _halves(cid);
    for (size_t h = 0; h < halves.size(); ++h) {
      std::map<char32_t, long> supply, demand;
      for (size_t i : halves[h]) {
        ++supply[letters[i]];
        const Key k = casefold(m[i]);
        const char32_t w = _want(k, kl);
        if (kl == 'L' && lex.dual_given.count(k)) {
          auto dk = lex.dual_kind.find(k);
          const Names got = draw(1, w, source_kinds(dk != lex.dual_kind.end() ? dk->second : "FM"), hold);
          if (!got.empty()) {
            _dg_alloc[k] = got[0];
            continue;
          }
        }
        ++demand[w];
      }
      for (const auto& [x, d] : demand) {
        // Only the shortfall is drawn: if five names want B and the half has three B names, two
        // are added. A surplus makes the count negative, and draw then returns nothing.
        Names got = draw(d - supply[x], x, kinds, hold);
        if (!got.empty()) _ext_alloc[{cid, h, x}] = std::move(got);
      }
    }
  }
  _alloc_done.store(true, std::memory_order_release);
}

// The first pool follows the class's own region. The second, for the European locales, uses the
// wider "de" group. A surname class still gets surnames from it, because the kind comes from the
// class id and only the grouping of locales changes.
Pseudonymizer::Pools Pseudonymizer::_borrow_pool(std::string_view cid, char32_t x, const Key& key) {
  const std::string_view loc = detail::class_locale(cid);
  const bool surname = detail::class_kind(cid) == "L";
  const bool fem = surname && detail::_sur_fem(key, loc);
  Pools out = {&_borrow_one(cid, x, surname, loc, fem)};
  if (EURO_LOCS.count(loc)) out.push_back(&_borrow_one(cid, x, false, "de", fem));
  return out;
}

const Names& Pseudonymizer::_borrow_one(std::string_view cid, char32_t x, bool surname_groups, std::string_view region, bool fem) {
  // The cache key must name everything the result depends on. If the gender flag were left out,
  // for instance, a masculine name could be served the feminine pool.
  std::string ck = "bo|" + std::string(cid) + "|" + to_utf8(std::u32string(1, x)) + "|" + (surname_groups ? "S" : "G") + "|" +
                   std::string(region) + "|" + (fem ? "1" : "0");
  if (const Names* hit = _subs.find(ck)) return *hit;
  const NameLexicon& lex = detail::_lex();
  const std::string_view kind = detail::class_kind(cid);
  std::vector<std::string_view> allowed;
  if (kind == "L") allowed = {"L"};
  else if (detail::in_world_locs(region) && (kind == "FM" || kind == "FF")) allowed = {kind};
  else if (kind == "FM") allowed = {"FM", "FU"};
  else if (kind == "FF") allowed = {"FF", "FU"};
  else allowed = {"FU", "FM", "FF"};
  const Groups& table = surname_groups ? borrow_sur() : borrow_group();
  auto g = table.find(region);
  Names pool;
  if (g != table.end()) {
    const bool world = detail::in_world_locs(region);
    for (const std::string& c : lex.sorted_classes) {
      // The class's own names are skipped, as the pool is there to add to them.
      if (c == cid) continue;
      if (std::find(allowed.begin(), allowed.end(), detail::class_kind(c)) == allowed.end()) continue;
      const std::string_view cl = detail::class_locale(c);
      if (std::find(g->second.begin(), g->second.end(), cl) == g->second.end()) continue;
      const ByInitial& by = lex.by_letter(c);
      auto l = by.find(x);
      if (l == by.end()) continue;
      // Only a locale with feminine endings can tell a name's gender: the others need no folding.
      const bool gendered = kind == "L" && detail::FEM_SURNAME_ENDINGS.count(std::string(cl));
      // World regions need a fully ASCII spelling, others only an ASCII first letter. Surnames
      // must also match the wanted gender. A name from a locale without feminine endings counts as
      // not feminine, so a feminine key borrows only from locales that have them.
      for (const std::u32string& sp : l->second) {
        const bool ascii_ok = world ? std::all_of(sp.begin(), sp.end(), [](char32_t ch) { return ch < 0x80; }) : sp[0] < 0x80;
        if (!ascii_ok) continue;
        if (kind == "L" && (gendered && detail::_sur_fem(casefold(sp), cl)) != fem) continue;
        pool.push_back(sp);
      }
    }
  }
  return _subs.insert(std::move(ck), std::move(pool));
}

const Names& Pseudonymizer::_ext_free(char32_t letter) {
  std::string ck = "xf|" + to_utf8(std::u32string(1, letter));
  if (const Names* hit = _subs.find(ck)) return *hit;
  // The share-out has to be finished first, because the list below leaves out what it took and is
  // then cached for good.
  _alloc();
  const NameLexicon& lex = detail::_lex();
  Names out;
  if (auto l = lex.ext_sur.find(letter); l != lex.ext_sur.end())
    for (const std::u32string& sp : l->second)
      if (!_ext_taken.count(casefold(sp))) out.push_back(sp);
  if (auto l = lex.hash_sur.find(letter); l != lex.hash_sur.end()) out.insert(out.end(), l->second.begin(), l->second.end());
  return _subs.insert(std::move(ck), std::move(out));
}

}  // namespace tw
