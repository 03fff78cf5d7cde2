// Person maps: under a key, every member of a name class gets a stand-in that
// is one to one within the class, begins with the keyed image of its initial,
// keeps gender (and feminine surname endings), is of similar length, and is
// never the name itself or a look-alike. Built from the key and the tables
// alone, so the order of requests changes nothing.
#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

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

// Gaelic surname shapes of the American class.
const Regex& gaelic_shape() {
  // The pattern is in lower case because it is tried on case-folded keys. After "mac" it needs a
  // listed consonant and two more letters, so "mackay" passes while "mack" and "macey" do not. The
  // apostrophe is optional, so "o'neal" and "oneal" both pass.
  static const Regex rx(
      U"mc[a-z]{3,}|mac[bcdfgklmnpqrstvwy][a-z]{2,}|o'?(?:connell|connor|brien|neal|neill|donnell|keefe|hara|reilly|"
      U"rourke|sullivan|leary|malley|shea|toole|grady|dell|donovan|halloran|kane|meara|mahony|dowd|day)");
  return rx;
}

// An empty initial gives U+0000, so such keys still group together under one letter instead of
// reading past the end.
char32_t initial_of(const Key& k) {
  const std::u32string i = detail::_ini(k);
  return i.empty() ? U'\0' : i[0];
}

// A lower number is a better rank. A key without a rank counts as 999, so it sorts behind those
// with smaller ranks.
size_t commonness(const NameLexicon& lex, const Key& k) {
  auto it = lex.given_rank.find(k);
  return it == lex.given_rank.end() ? 999 : it->second;
}

}  // namespace

Pseudonymizer::NameMap Pseudonymizer::_person_map(std::string_view cid) {
  const NameLexicon& lex = detail::_lex();
  const Names* mp = lex.members(cid);
  if (!mp) return {};
  const Names& members = *mp;
  std::vector<Key> keys;
  keys.reserve(members.size());
  for (const std::u32string& sp : members) keys.push_back(casefold(sp));
  const std::string_view kind = detail::class_kind(cid);
  const std::string_view loc = detail::class_locale(cid);
  const char kl = kind.empty() ? 'L' : kind[0];
  const bool world = detail::in_world_locs(loc);
  _alloc();

  // Preference tiers, as flags by member position.
  const size_t n = members.size();
  // Each tier has one set of flags for sources and one for targets. _assign goes through them in
  // this order and removes what it pairs, so an earlier tier has first choice and its leftovers
  // fall through to the later ones.
  std::vector<Tier> tiers;
  auto flags = [&](auto pred) {
    std::vector<bool> f(n);
    for (size_t i = 0; i < n; ++i) f[i] = pred(keys[i]);
    return f;
  };
  auto has = [](const auto& m, const Key& k) { return m.find(k) != m.end(); };
  if (kl == 'F') {
    // Rich needs two or more listed forms and an entry in nick_same; one listed form is not
    // enough.
    auto rich = flags([&](const Key& k) {
      auto nl = lex.nick_listed.find(k);
      return nl != lex.nick_listed.end() && nl->second.size() >= 2 && has(lex.nick_same, k);
    });
    auto listed = flags([&](const Key& k) {
      auto nl = lex.nick_listed.find(k);
      if (nl == lex.nick_listed.end() || k.empty()) return false;
      return std::any_of(nl->second.begin(), nl->second.end(), [&](const Key& s) { return !s.empty() && s[0] == k[0]; });
    });
    auto sg = flags([&](const Key& k) { return has(lex.sur_given, k); });
    auto ov = flags([&](const Key& k) { return has(lex.sur_any, k); });
    auto strong = flags([&](const Key& k) { return has(lex.sur_given, k) && has(lex.sur_strong, k); });
    auto same = flags([&](const Key& k) { return has(lex.nick_same, k); });
    std::vector<bool> t1s(n), t1t(n), t2s(n), t2t(n), t4(n);
    for (size_t i = 0; i < n; ++i) {
      t1s[i] = strong[i] && rich[i];
      t1t[i] = ov[i] && rich[i];
      t2s[i] = sg[i] && !rich[i];
      t2t[i] = ov[i] && !rich[i];
      t4[i] = listed[i] || rich[i];
    }
    tiers = {{tags::TIER_STRONG, t1s, t1t},
             {tags::TIER_SURNAME_LIKE, t2s, t2t},
             {tags::TIER_RICH, rich, rich},
             {tags::TIER_LISTED, t4, t4},
             {tags::TIER_SAME_LETTER, same, same}};
  } else {
    auto dual = flags([&](const Key& k) { return has(lex.dual, k); });
    tiers.push_back({tags::TIER_DUAL, dual, dual});
    if (cid == "us:L") {
      auto gs = flags([&](const Key& k) { return gaelic_shape().full_match(k); });
      // Targets also qualify through the key table, while sources qualify by shape alone.
      auto gt = flags([&](const Key& k) { return has(lex.gaelic_keys, k) || gaelic_shape().full_match(k); });
      tiers.push_back({tags::TIER_GAELIC, gs, gt});
    }
    if (world) {
      auto wl = flags([&](const Key& k) { return has(lex.sur_listed, k); });
      tiers.push_back({tags::TIER_WORLD_LISTED, wl, wl});
    }
  }

  const bool borrows = kl == 'F' ? detail::borrows_given(loc) : detail::borrows_surnames(loc);
  NameMap result;
  // Each half is assigned apart, with its own members as targets, so direct pairings, spills and
  // repairs never cross from one half to the other.
  const auto halves = _halves(cid);
  for (size_t h = 0; h < halves.size(); ++h) {
    Assignment a;
    a.keys = &keys;
    a.members = &members;
    a.initials = &lex.letters(cid);
    a.targets = halves[h];
    for (size_t i : halves[h]) {
      // A name with a ready allocation keeps it and does not become a source, so the tiers,
      // spreading and repair in _assign leave it alone.
      auto dg = _dg_alloc.find(keys[i]);
      if (dg != _dg_alloc.end()) {
        result[keys[i]] = dg->second;
        continue;
      }
      a.sources.push_back(i);
      a.want[i] = _want(keys[i], kl);
    }
    if (!world)
      for (const auto& [i, x] : a.want) {
        // Extension names are filed by class, half and wanted letter, so the lookup needs all
        // three.
        auto e = _ext_alloc.find({std::string(cid), h, x});
        if (e != _ext_alloc.end()) a.ext[x] = e->second;
      }
    // The salt goes into each keyed draw of _assign, so the same name draws differently in another
    // class or half.
    a.salt = std::string(tags::PERSON_MAP) + "|" + std::string(cid) + "|" + std::to_string(h);
    a.tiers = tiers;
    if (borrows) {
      const std::string c(cid);
      a.borrow = [this, c](char32_t x, const Key& k) { return _borrow_pool(c, x, k); };
    }
    a.world = world;
    // A five-letter name with a draw of 400 sorts at 5 + 400 * 2.5 / 1000 = 6.0. Names up to two
    // letters apart can therefore change places, while larger gaps hold.
    a.jitter_width = 2.5;
    for (auto& [i, st] : _assign(a)) result[keys[i]] = std::move(st);
  }
  // Runs after both halves are merged, because it looks up short and full forms across the whole
  // class.
  if (kl == 'F') _link_short_forms(result, KeySet(keys.begin(), keys.end()));
  return result;
}

std::map<size_t, std::u32string> Pseudonymizer::_assign(const Assignment& a) {
  const NameLexicon& lex = detail::_lex();
  const std::vector<Key>& keys = *a.keys;
  const Names& members = *a.members;
  // Jitter of every position, computed once: length plus a keyed fraction of the width.
  std::vector<double> jitter(keys.size(), -1.0);
  auto jit = [&](size_t i) {
    if (jitter[i] < 0)
      jitter[i] = static_cast<double>(keys[i].size()) +
                  static_cast<double>(static_cast<unsigned>(_h({tags::LEN_JITTER, a.salt, keys[i]}) % 1000)) * a.jitter_width / 1000.0;
    return jitter[i];
  };
  auto by_jitter = [&](std::vector<size_t>& v) { std::stable_sort(v.begin(), v.end(), [&](size_t p, size_t q) { return jit(p) < jit(q); }); };
  // The least common sources, by commonness with a keyed jitter below m.
  auto most_common = [&](const std::vector<size_t>& s, size_t keep, unsigned m) {
    // The score is rank plus a draw below m, and the lowest scores are kept. With m = 25, rank 10
    // drawing 20 scores 30 and loses to rank 12 drawing 5, which scores 17. Ties fall to the key,
    // so the outcome is repeatable.
    std::vector<std::tuple<size_t, Key, size_t>> ranked;
    for (size_t i : s)
      ranked.emplace_back(commonness(lex, keys[i]) + static_cast<size_t>(_h({tags::COMMON_JITTER, a.salt, keys[i]}) % m), keys[i], i);
    std::sort(ranked.begin(), ranked.end());
    std::set<size_t> kept;
    for (size_t j = 0; j < keep && j < ranked.size(); ++j) kept.insert(std::get<2>(ranked[j]));
    // Hands the kept sources back in their incoming order, since spread relies on the lists being
    // sorted by length.
    std::vector<size_t> out;
    for (size_t i : s)
      if (kept.count(i)) out.push_back(i);
    return out;
  };

  std::map<size_t, std::u32string> out;
  std::map<char32_t, std::vector<size_t>> by_want, by_initial;
  for (size_t i : a.sources) by_want[a.want.at(i)].push_back(i);
  for (size_t t : a.targets) by_initial[(*a.initials)[t]].push_back(t);
  std::set<char32_t> letters;
  for (auto& [x, v] : by_want) letters.insert(x), by_jitter(v);
  for (auto& [x, v] : by_initial) letters.insert(x), by_jitter(v);

  // Spreads S over T evenly by length order; returns the pairs, and leaves in S and T what was not paired.
  auto spread = [&](std::vector<size_t>& S, std::vector<size_t>& T, std::string_view tag, char32_t x) {
    std::vector<std::pair<size_t, size_t>> pairs;
    if (S.empty() || T.empty()) return pairs;
    // One offset from 0 to 0.999 is shared by the whole stage. Staying below 1 keeps the computed
    // index inside the longer list.
    const double u = static_cast<double>(static_cast<unsigned>(_h({tags::SPREAD, a.salt, std::u32string(1, x), tag}) % 1000)) / 1000.0;
    const size_t ns = S.size(), nt = T.size();
    std::vector<bool> s_used(ns), t_used(nt);
    if (ns <= nt) {
      for (size_t j = 0; j < ns; ++j) {
        // With 2 sources, 5 targets and u = 0.5, the indexes are 1.25 and 3.75, cut to 1 and 3.
        // The step nt / ns is at least 1, so no target is picked twice.
        const size_t t = static_cast<size_t>((static_cast<double>(j) + u) * static_cast<double>(nt) / static_cast<double>(ns));
        pairs.emplace_back(S[j], T[t]);
        s_used[j] = t_used[t] = true;
      }
    } else {
      for (size_t j = 0; j < nt; ++j) {
        const size_t s = static_cast<size_t>((static_cast<double>(j) + u) * static_cast<double>(ns) / static_cast<double>(nt));
        pairs.emplace_back(S[s], T[j]);
        s_used[s] = t_used[j] = true;
      }
    }
    std::vector<size_t> s_left, t_left;
    for (size_t j = 0; j < ns; ++j)
      if (!s_used[j]) s_left.push_back(S[j]);
    for (size_t j = 0; j < nt; ++j)
      if (!t_used[j]) t_left.push_back(T[j]);
    S = std::move(s_left);
    T = std::move(t_left);
    return pairs;
  };

  std::vector<size_t> spilled, free_targets;
  for (char32_t x : letters) {
    std::vector<size_t> S = by_want[x], T = by_initial[x];
    for (const Tier& tier : a.tiers) {
      std::vector<size_t> PS, PT;
      for (size_t i : S)
        if (tier.sources[i]) PS.push_back(i);
      for (size_t t : T)
        if (tier.targets[t]) PT.push_back(t);
      // When a tier has too few targets, the best-ranked sources get them. Those cut here stay in
      // S and can still match a later tier.
      if (PS.size() > PT.size()) PS = most_common(PS, PT.size(), a.world ? 3 : 25);
      for (auto [s, t] : spread(PS, PT, tier.tag, x)) {
        out[s] = members[t];
        std::erase(S, s);
        std::erase(T, t);
      }
    }
    std::vector<size_t> left;
    // In world classes rank decides who keeps the letter's own names when they run short.
    // Elsewhere the even spread decides, and whoever it skips is left over.
    if (a.world && S.size() > T.size()) {
      std::vector<size_t> kept = most_common(S, T.size(), 9);
      for (size_t i : S)
        if (std::find(kept.begin(), kept.end(), i) == kept.end()) left.push_back(i);
      for (auto [s, t] : spread(kept, T, tags::FINAL_STAGE, x)) out[s] = members[t];
    } else {
      for (auto [s, t] : spread(S, T, tags::FINAL_STAGE, x)) out[s] = members[t];
      left = S;
    }
    free_targets.insert(free_targets.end(), T.begin(), T.end());
    // Left-over sources take this letter's extension names, shortest first with a keyed jitter.
    Names ext;
    if (auto e = a.ext.find(x); e != a.ext.end()) ext = e->second;
    std::vector<std::pair<double, size_t>> order;
    for (size_t j = 0; j < ext.size(); ++j)
      order.emplace_back(static_cast<double>(ext[j].size()) +
                             static_cast<double>(static_cast<unsigned>(_h({tags::LEN_JITTER, a.salt, casefold(ext[j])}) % 1000)) / 400.0,
                         j);
    std::stable_sort(order.begin(), order.end(), [](const auto& p, const auto& q) { return p.first < q.first; });
    for (size_t j = 0; j < left.size(); ++j) {
      if (j < order.size()) out[left[j]] = ext[order[j].second];
      else spilled.push_back(left[j]);
    }
  }

  // Spilled names were gathered letter by letter, so they need sorting again before they can be
  // matched by length.
  by_jitter(spilled);
  // Borrowed names come from outside the targets, so they are checked against what this call has
  // given out, to stay one to one.
  std::set<std::u32string> used;
  for (const auto& [s, st] : out) used.insert(st);
  if (a.borrow) {
    std::vector<size_t> still;
    for (size_t s : spilled) {
      bool found = false;
      const Pools pools = a.borrow(a.want.at(s), keys[s]);
      for (size_t p = 0; p < pools.size() && !found; ++p) {
        const Names& pool = *pools[p];
        const size_t pn = pool.size();
        // Makes at most 40 keyed draws per pool, fewer for a smaller pool. Draws may repeat, so a
        // pool can be given up before each of its names was tried.
        for (size_t t = 0; t < std::min<size_t>(pn, 40) && !found; ++t) {
          const std::u32string& cand = pool[static_cast<size_t>(_h({tags::BORROW, a.salt, keys[s], p, t}) % pn)];
          if (used.count(cand) || _conflict(keys[s], cand)) continue;
          out[s] = cand;
          used.insert(cand);
          found = true;
        }
      }
      if (!found) still.push_back(s);
    }
    spilled = std::move(still);
  }
  // The last supply ignores the wanted letter: both lists are in length order and are paired from
  // the front.
  by_jitter(free_targets);
  if (free_targets.size() < spilled.size()) throw std::logic_error("person map: fewer free names than names to map");
  for (size_t j = 0; j < spilled.size(); ++j) out[spilled[j]] = members[free_targets[j]];

  // Repair: swap away stand-ins that look like their name, nearest initial first.
  for (int pass = 0; pass < 4; ++pass) {
    std::vector<size_t> bad;
    for (size_t s : a.sources)
      if (_conflict(keys[s], out[s])) bad.push_back(s);
    if (bad.empty()) break;
    std::map<char32_t, std::vector<size_t>> by_stand_in;
    for (size_t s : a.sources) by_stand_in[initial_of(casefold(out[s]))].push_back(s);
    for (size_t s : bad) {
      // An earlier swap in this pass may already have cured this one.
      if (!_conflict(keys[s], out[s])) continue;
      const u128 off = _h({tags::REPAIR, a.salt, keys[s]});
      bool done = false;
      const std::vector<size_t>* lists[] = {&by_stand_in[initial_of(casefold(out[s]))], &a.sources};
      for (const std::vector<size_t>* cands : lists) {
        const size_t cn = cands->size();
        for (size_t j = 0; j < cn && !done; ++j) {
          // The search starts at a keyed place and wraps round: with 7 candidates and a start of 5
          // it visits 5, 6, 0, 1 and so on.
          const size_t b = (*cands)[static_cast<size_t>((off % cn + j) % cn)];
          if (b == s || _conflict(keys[s], out[b]) || _conflict(keys[b], out[s])) continue;
          std::swap(out[s], out[b]);
          done = true;
        }
        if (done) break;
      }
    }
  }
  return out;
}

void Pseudonymizer::_link_short_forms(NameMap& m, const KeySet& members) {
  const NameLexicon& lex = detail::_lex();
  std::unordered_map<Key, Key> inverse;
  for (const auto& [k, st] : m) inverse[casefold(st)] = k;
  KeySet locked;
  std::vector<Key> shorts;
  for (const auto& [k, st] : m)
    if (lex.formals.count(k) && !lex.sur_given.count(k)) shorts.push_back(k);
  // Links made earlier lock names against later ones, so a fixed order is needed for a repeatable
  // result.
  std::sort(shorts.begin(), shorts.end());
  for (const Key& s : shorts) {
    for (const Key& f : lex.formals.at(s)) {
      if (!m.count(f) || f.empty() || s.empty() || f[0] != s[0]) continue;
      const Key old = casefold(m[s]);
      auto fn = lex.nicks.find(casefold(m[f]));
      if (fn == lex.nicks.end()) continue;
      std::vector<Key> cands;
      for (const Key& c : fn->second)
        if (members.count(c) && initial_of(c) == initial_of(old)) cands.push_back(c);
      if (cands.empty()) continue;
      const Names& fs = lex.nicks.at(f);
      // The short form's place in its own full name's list picks the first candidate: place 2
      // among 3 candidates tries 2, then 0, then 1.
      const size_t place = static_cast<size_t>(std::find(fs.begin(), fs.end(), s) - fs.begin());
      bool linked = false;
      for (size_t j = 0; j < cands.size() && !linked; ++j) {
        const Key& t = cands[(place + j) % cands.size()];
        if (casefold(m[s]) == t) {
          linked = true;
          break;
        }
        if (_conflict(s, t)) continue;
        auto y = inverse.find(t);
        if (y == inverse.end()) {
          auto c = lex.canon.find(t);
          m[s] = c != lex.canon.end() ? c->second : t;
          inverse.erase(old);
          inverse[t] = s;
          linked = true;
          break;
        }
        const Key yk = y->second;
        if (locked.count(yk) || yk == f || _conflict(yk, old)) continue;
        std::swap(m[s], m[yk]);
        inverse[t] = s;
        inverse[old] = yk;
        linked = true;
      }
      if (linked) {
        locked.insert(s);
        locked.insert(f);
        break;
      }
    }
  }
}

const Names& Pseudonymizer::_same_letter(std::string_view name, const Names& pool, char32_t letter) {
  // The cache key holds the pool's name and not its contents, so a name must always stand for the
  // same pool.
  std::string ck = "sl|" + std::string(name) + "|" + to_utf8(std::u32string(1, letter));
  if (const Names* hit = _subs.find(ck)) return *hit;
  Names out;
  for (const std::u32string& sp : pool) {
    const std::u32string first = casefold(sp.substr(0, 1));
    // A first character that folds to more than one code point matches no letter and is left out.
    if (first.size() == 1 && first[0] == letter) out.push_back(sp);
  }
  return _subs.insert(std::move(ck), std::move(out));
}

// Pools are tried in order of preference, with up to 24 keyed draws each, before moving to the
// next. The same purpose, pools and key give the same pick.
std::u32string Pseudonymizer::_pick(std::string_view purpose, const std::vector<const Names*>& pools, const Key& key) {
  for (size_t p = 0; p < pools.size(); ++p) {
    const Names& pool = *pools[p];
    if (pool.empty()) continue;
    for (int attempt = 0; attempt < 24; ++attempt) {
      const std::u32string& cand = pool[static_cast<size_t>(_h({tags::PICK, purpose, p, key, "", attempt}) % pool.size())];
      if (!_conflict(key, casefold(cand))) return cand;
    }
  }
  // Reached when no draw passed the conflict test. The first pool with names then gives one
  // without that test, and the result is empty only if the pools hold nothing.
  for (const Names* pool : pools)
    if (!pool->empty()) return (*pool)[static_cast<size_t>(_h({tags::PICK, purpose, key, ""}) % pool->size())];
  return {};
}

}  // namespace tw
