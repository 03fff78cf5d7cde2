// Name-word routing: one name word, as written, to its one stand-in for a
// purpose (people or street names), in the word's own letter case and
// apostrophe. Spellings of one listed name share its stand-in; short forms
// follow the nickname table; unlisted words take census surnames (people) or
// street words and surnames (streets).
#include <algorithm>

#include "core/case_style.h"
#include "core/name_fold.h"
#include "core/pseudonymizer.h"
#include "core/regex.h"
#include "core/tags.h"
#include "core/text.h"

namespace tw {

using detail::_conflict;
using detail::Key;
using detail::KeySet;
using detail::Names;
using detail::NameLexicon;

namespace {

// Hyphens, possessives and apostrophes only shorten a key, and the canonical
// spellings lead to keys the first rows no longer change, so real words stay a
// few steps deep; this bound only stops a malformed table or a crafted word.
constexpr int MAX_NAME_DEPTH = 48;

// Serves two purposes in _street_word: a word that already ends in one of these gets no second
// tail, and the other short words are joined with them.
constexpr std::u32string_view STREET_TAILS[] = {U"wood", U"field", U"brook", U"dale", U"hurst", U"ridge", U"croft",
                                                U"mead", U"side", U"view", U"gate", U"ford", U"wick", U"ton"};

std::u32string capitalised(const Key& k) { return k.empty() ? k : to_upper(k.substr(0, 1)) + k.substr(1); }

bool ends_with(std::u32string_view s, std::u32string_view e) { return s.size() >= e.size() && s.substr(s.size() - e.size()) == e; }

bool is_apostrophe(char32_t c) { return c == U'\'' || c == U'\u2019'; }

}  // namespace

std::u32string Pseudonymizer::_name_word(std::u32string_view w, std::string_view purpose) {
  // Read from the word as written, because the case-folded key below no longer carries it.
  const std::string style = detail::_style(w);
  std::u32string straight(w);
  std::replace(straight.begin(), straight.end(), U'\u2019', U'\'');
  std::u32string out = detail::_apply(_name_key(casefold(straight), purpose), style);
  if (style == "U" && w.substr(0, 2) == U"Mc" && out.substr(0, 2) == U"MC") out = U"Mc" + out.substr(2);
  if (style == "T") {
    // Mcdonald -> McDonald, O'brien -> O'Brien.
    static const Regex mc(U"(?<!\\p{L})(?:Mc|O'|D')[a-z]");
    // The match ends on the letter after the prefix, so end() - 1 is the one to raise. The pattern
    // admits a-z there, which is what makes the plain arithmetic valid.
    for (const Match& m : mc.find_all(out)) out[m.end() - 1] = out[m.end() - 1] - U'a' + U'A';
  }
  // A word that mixes both kinds of apostrophe keeps the straight one.
  if (w.find(U'\u2019') != std::u32string_view::npos && w.find(U'\'') == std::u32string_view::npos)
    std::replace(out.begin(), out.end(), U'\'', U'\u2019');
  return out;
}

// The first route that applies wins, so the order of the steps is part of the result. Many routes
// reduce the key and call back in with depth + 1, and each key met on the way is stored under its
// purpose as well.
std::u32string Pseudonymizer::_name_key(const Key& key, std::string_view purpose, int depth) {
  const bool people = purpose == "p";
  auto& tok = people ? _tok_people : _tok_streets;
  if (auto hit = tok.find(key)) return std::move(*hit);
  const NameLexicon& lex = detail::_lex();
  auto routed = [&]() -> std::u32string {
    if (depth >= MAX_NAME_DEPTH) return people ? _unknown_name(key) : _street_word(key);
    if (auto f = detail::_latin_fold(key)) {
      auto fc = lex.fold_canon.find(*f);
      const Key c = fc == lex.fold_canon.end() ? *f : fc->second;
      // The comparison stops a key that folds to itself from calling back with the same key until
      // the depth runs out.
      if (c != key) return _name_key(c, purpose, depth + 1);
    }
    if (Key c = lex.ckey(key); c != key) return _name_key(c, purpose, depth + 1);
    if (lex.ns.count(key)) {
      // at() relies on _nick_table giving every key of lex.ns an entry. Listed spellings are
      // preferred for the result, and plain capitalising is the last resort.
      const Key& t = _nick_table().at(key);
      if (auto c = lex.ns_canon.find(t); c != lex.ns_canon.end()) return c->second;
      if (auto c = lex.canon.find(t); c != lex.canon.end()) return c->second;
      return capitalised(t);
    }
    if (people) {
      const StaticTable& st = _static();
      if (auto s = st.map.find(key); s != st.map.end()) return s->second;
    } else if (auto d = lex.dom.find(key); d != lex.dom.end() && d->second.rfind("us:", 0) == 0) {
      // Street names consult the class maps for "us:" classes alone; a name of another class goes
      // on to the routes below.
      return _class_map(d->second, "s").at(key);
    }
    if (auto a = lex.alias.find(key); a != lex.alias.end()) return detail::_fold(_name_key(a->second, purpose, depth + 1));
    if (key.size() >= 4 && key.back() == U's' && is_apostrophe(key[key.size() - 2])) {
      const Key base = key.substr(0, key.size() - 2);
      Key bare = key;
      std::erase(bare, U'\'');
      // For smith's the base smith is replaced and 's put back. If the base is unlisted but the
      // joined form is a name in dom, this is skipped and the apostrophe step below reads the
      // joined form.
      if (lex.known(base) || !lex.dom.count(bare)) return _name_key(base, purpose, depth + 1) + key.substr(key.size() - 2);
    }
    // Replaces each part by its own route and keeps the hyphens, doubled or trailing ones
    // included. A key of hyphens alone has no part to replace and goes on to the fallback.
    if (key.find(U'-') != Key::npos && std::any_of(key.begin(), key.end(), [](char32_t c) { return c != U'-'; })) {
      std::u32string out;
      size_t start = 0;
      while (true) {
        const size_t dash = key.find(U'-', start);
        const Key part = key.substr(start, dash == Key::npos ? Key::npos : dash - start);
        if (!part.empty()) out += _name_key(part, purpose, depth + 1);
        if (dash == Key::npos) break;
        out += U'-';
        start = dash + 1;
      }
      return out;
    }
    // Reached when the spelling with its apostrophe matched nothing above. Requiring another
    // character keeps the shortened key from being empty.
    if (key.find(U'\'') != Key::npos && std::any_of(key.begin(), key.end(), [](char32_t c) { return c != U'\''; })) {
      Key bare = key;
      std::erase(bare, U'\'');
      return _name_key(bare, purpose, depth + 1);
    }
    return people ? _unknown_name(key) : _street_word(key);
  };
  std::u32string out = routed();
  // Stored after routing, so a second request for this key is answered at the top.
  tok.insert(key, out);
  return out;
}

std::u32string Pseudonymizer::_street_word(const Key& key) {
  const NameLexicon& lex = detail::_lex();
  const Names& nature = _cached_pool("sw|A", [&] {
    Names out = lex.street_pool;
    // Walks the lexicon's list and not out, because appending to a vector while iterating over it
    // would invalidate the loop.
    for (const std::u32string& r : lex.street_pool) {
      const Key rk = casefold(r);
      if (rk.size() < 3 || rk.size() > 6) continue;
      if (std::any_of(std::begin(STREET_TAILS), std::end(STREET_TAILS), [&](std::u32string_view t) { return ends_with(rk, t); })) continue;
      for (std::u32string_view t : STREET_TAILS) {
        // Avoids a doubled letter at the joint, as in elm + mead.
        if (t[0] == rk.back()) continue;
        const std::u32string compound = r + std::u32string(t);
        const Key ck = casefold(compound);
        // A compound that is itself a listed name is dropped, so a made-up street word does not
        // turn into one.
        if (lex.dom.count(ck) || lex.r_kind.count(ck)) continue;
        out.push_back(compound);
      }
    }
    return out;
  });
  const Names& surnames = lex.r_pool.at("L");
  // Remainders 0 and 1 choose the street words, 2 to 4 the surnames, so about two words in five
  // start with street words. The hash depends on the key, so the choice repeats.
  const Names* first = _h({tags::STREET_CHOICE, key}) % 5 < 2 ? &nature : &surnames;
  // Both lists follow the chosen one, so an exhausted first list still leaves the other to draw
  // from.
  return _pick("s", {first, &nature, &surnames}, key);
}

const detail::KeyMap<Key>& Pseudonymizer::_nick_table() {
  if (const auto* ready = _ntab.get()) return *ready;
  std::lock_guard<std::recursive_mutex> g(_lock);
  // Looks again under the lock, since another thread may have finished the table while this one
  // waited.
  if (const auto* ready = _ntab.get()) return *ready;
  const NameLexicon& lex = detail::_lex();
  const StaticTable& st = _static();
  auto dim = [](const Key& x) { return ends_with(x, U"y") || ends_with(x, U"ie"); };
  auto known = [&](const Key& x) { return lex.ns_res.count(x) || lex.dom.count(x) || lex.r_kind.count(x); };
  auto gender = [&](const Key& x) {
    if (auto g = lex.ns.find(x); g != lex.ns.end()) return g->second;
    if (auto g = lex.ns_res.find(x); g != lex.ns_res.end()) return g->second;
    return 'U';
  };
  static const KeySet no_family;
  auto fam = [&](const Key& x) -> const KeySet& {
    auto f = lex.fam.find(x);
    return f == lex.fam.end() ? no_family : f->second;
  };
  // The hard limits on a pair: no name for itself, no unlisted target for a listed source, no
  // shared family and no _conflict. An unlisted source may take a listed target, so the test is
  // not symmetric.
  auto ok = [&](const Key& s, const Key& x) {
    if (x == s || (!known(x) && known(s))) return false;
    const KeySet& fs = fam(s);
    for (const Key& f : fam(x))
      if (fs.count(f)) return false;
    return !_conflict(s, x);
  };
  auto region = [&](const Key& x) {
    auto r = lex.ns_region.find(x);
    return r == lex.ns_region.end() ? std::string("en") : r->second;
  };
  auto want_of = [&](const Key& s) { return to_lower(_tau_char(detail::_ini(s))); };

  // Source order by keyed hash; link order puts the usual short forms of a family first.
  std::vector<std::pair<u128, Key>> hashed;
  for (const auto& [s, g] : lex.ns) hashed.emplace_back(_h({tags::NICK_ORDER, s}), s);
  std::sort(hashed.begin(), hashed.end());
  std::vector<Key> source_order;
  for (auto& [h, s] : hashed) source_order.push_back(s);
  auto formals_of = [&](const Key& s) -> const Names& {
    static const Names none;
    auto f = lex.formals.find(s);
    return f == lex.formals.end() ? none : f->second;
  };
  auto place_in = [&](const Key& f, const Key& s) {
    // at() needs every formal name of a short form to have a nicks list. A short form missing from
    // that list gets the list's size as its place.
    const Names& n = lex.nicks.at(f);
    return static_cast<size_t>(std::find(n.begin(), n.end(), s) - n.begin());
  };
  std::vector<Key> link_order = source_order;
  // Stable, so short forms of equal rank keep their keyed order. The rank looks at the best place
  // in a formal's list, then at a shared first letter, then at fewer formals; one without formals
  // has SIZE_MAX and goes last.
  std::stable_sort(link_order.begin(), link_order.end(), [&](const Key& a, const Key& b) {
    auto rank = [&](const Key& s) {
      size_t least = SIZE_MAX;
      bool same_first = false;
      for (const Key& f : formals_of(s)) {
        least = std::min(least, place_in(f, s));
        same_first = same_first || (!f.empty() && f[0] == s[0]);
      }
      return std::tuple(least, !same_first, formals_of(s).size());
    };
    return rank(a) < rank(b);
  });

  detail::KeyMap<Key> table;
  // Holds the targets handed out in the linked stage, so no two short forms receive the same one
  // there.
  KeySet taken;
  // The first pass admits places 0 and 1 in a formal's list, the second up to 99, so the leading
  // short forms choose their targets before the rare ones.
  for (size_t limit : {size_t{1}, size_t{99}}) {
    for (const Key& s : link_order) {
      if (table.count(s)) continue;
      std::vector<Key> fs = formals_of(s);
      std::stable_sort(fs.begin(), fs.end(), [&](const Key& a, const Key& b) {
        auto male = [&](const Key& f) { auto k = lex.f_kind.find(f); return k != lex.f_kind.end() && k->second == "FM"; };
        return male(a) && !male(b);
      });
      // A short form of open gender with several formals follows just the first, which is why the
      // sort that puts male formals in front has to come before this cut.
      if (gender(s) == 'U' && fs.size() > 1) fs.resize(1);
      using Cand = std::tuple<size_t, bool, bool, size_t, size_t, Key>;
      std::vector<Cand> cands;
      for (size_t fi = 0; fi < fs.size(); ++fi) {
        const Key& f = fs[fi];
        if (lex.ns.count(f) || !lex.dom.count(f) || place_in(f, s) > limit) continue;
        auto g = st.map.find(f);
        if (g == st.map.end()) continue;
        const Key gk = casefold(g->second);
        auto nicks = lex.nicks.find(gk);
        if (nicks == lex.nicks.end()) continue;
        for (size_t jx = 0; jx < nicks->second.size(); ++jx) {
          const Key& x = nicks->second[jx];
          if (!lex.ns.count(x) || taken.count(x)) continue;
          const bool x_first = !x.empty() && !gk.empty() && x[0] == gk[0];
          const bool s_first = !s.empty() && !f.empty() && s[0] == f[0];
          const size_t dlen = x.size() > s.size() ? x.size() - s.size() : s.size() - x.size();
          // Fields stand in order of importance, and false sorts before true: earlier formal, same
          // first-letter pattern, same kind of ending, closest length, then place in the list. The
          // key itself settles what is left.
          cands.emplace_back(fi, x_first != s_first, dim(x) != dim(s), dlen, jx, x);
        }
      }
      std::sort(cands.begin(), cands.end());
      const std::u32string want = want_of(s);
      for (const Cand& c : cands) {
        const Key& x = std::get<5>(c);
        // The target must start with the letter the initial map wants, except for short forms
        // listed in cross_link.
        if (x.rfind(want, 0) != 0 && !lex.cross_link.count(s)) continue;
        if (!ok(s, x)) continue;
        table[s] = x;
        taken.insert(x);
        break;
      }
    }
  }

  // Fallback for the rest: the free short forms and reserves in keyed order.
  std::vector<std::pair<u128, Key>> free_hashed;
  for (const auto& [k, g] : lex.ns) free_hashed.emplace_back(_h({tags::NICK_FREE, k}), k);
  for (const auto& [k, g] : lex.ns_res) free_hashed.emplace_back(_h({tags::NICK_FREE, k}), k);
  std::sort(free_hashed.begin(), free_hashed.end());
  std::vector<Key> free_names;
  // The linked stage's targets drop out here, and the loop below removes each further one as it is
  // used.
  for (auto& [h, k] : free_hashed)
    if (!taken.count(k)) free_names.push_back(k);
  std::vector<Key> fallback_sources;
  for (const Key& s : source_order) {
    if (table.count(s)) continue;
    const std::u32string want = want_of(s);
    const char gs = gender(s);
    const std::string rs = region(s);
    auto begins = [&](const Key& x) { return x.rfind(want, 0) == 0; };
    auto same_gender = [&](const Key& x) { return gender(x) == gs; };
    auto loose_gender = [&](const Key& x) { return gender(x) == gs || gender(x) == 'U' || gs == 'U'; };
    auto in_ns = [&](const Key& x) { return lex.ns.count(x) > 0; };
    // Runs from strict to loose, yet each of these still demands the wanted initial. Later entries
    // in ordered give that up too.
    std::vector<std::function<bool(const Key&)>> tests = {
        [&](const Key& x) { return in_ns(x) && known(x) == known(s) && same_gender(x) && begins(x) && dim(x) == dim(s); },
        [&](const Key& x) { return in_ns(x) && same_gender(x) && begins(x) && dim(x) == dim(s); },
        [&](const Key& x) { return in_ns(x) && known(x) == known(s) && same_gender(x) && begins(x); },
        [&](const Key& x) { return in_ns(x) && same_gender(x) && begins(x); },
        [&](const Key& x) { return same_gender(x) && begins(x); },
        [&](const Key& x) { return loose_gender(x) && begins(x); },
    };
    std::vector<std::function<bool(const Key&)>> ordered;
    // Region comes first: all six tests run within the source's region before any of them runs
    // without it. Each wrapper copies its test, so it does not depend on the loop variable.
    for (const auto& t : tests) ordered.push_back([&, t](const Key& x) { return region(x) == rs && t(x); });
    if (rs != "en") ordered.push_back([&](const Key& x) { return region(x) == rs && same_gender(x); });
    ordered.insert(ordered.end(), tests.begin(), tests.end());
    ordered.push_back([&](const Key& x) { return same_gender(x) && in_ns(x); });
    ordered.push_back(same_gender);
    ordered.push_back(loose_gender);
    // Accepts any free name, so from here only ok() can refuse one.
    ordered.push_back([](const Key&) { return true; });
    std::optional<size_t> chosen;
    for (const auto& test : ordered) {
      // A looser test is tried only when no free name meets the stricter one. The names stand in
      // keyed order, so the first match is repeatable.
      for (size_t i = 0; i < free_names.size() && !chosen; ++i)
        if (test(free_names[i]) && ok(s, free_names[i])) chosen = i;
      if (chosen) break;
    }
    if (chosen) {
      table[s] = free_names[*chosen];
    } else if (!free_names.empty()) {
      // Reached when ok() refuses every free name. Prefers one that at least keeps a listed source
      // from getting an unlisted target.
      size_t pick = 0;
      for (size_t i = 0; i < free_names.size(); ++i)
        if (known(free_names[i]) || !known(s)) {
          pick = i;
          break;
        }
      chosen = pick;
      const Key& x = free_names[pick];
      bool handed = false;
      // Looks for an earlier fallback source to trade with: s takes the target s2 had and s2 takes
      // x, provided ok() accepts both new pairs.
      for (const Key& s2 : fallback_sources)
        if (ok(s, table.at(s2)) && ok(s2, x)) {
          // Has to precede the next line, which overwrites the target being passed on.
          table[s] = table.at(s2);
          table[s2] = x;
          handed = true;
          break;
        }
      // Without a trading partner the name is used although ok() refused it, so that s still gets
      // an entry.
      if (!handed) table[s] = x;
    } else {
      table[s] = s;  // cannot happen: there are more free names than short forms
    }
    // A trade also uses up exactly one free name, so a single removal keeps the list right in both
    // cases.
    if (chosen) free_names.erase(free_names.begin() + static_cast<long>(*chosen));
    fallback_sources.push_back(s);
  }
  return _ntab.set(std::move(table));
}

}  // namespace tw
