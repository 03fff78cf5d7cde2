// The static per-key name table: the stand-in of every listed name word for
// one key, decided for all of them at once so that two listed names never
// share a stand-in whatever order a run meets them in, and the claimed set
// that unlisted names keep clear of. One table per key is shared by every
// stand-in maker of the process, in a cache of the last 8 keys.
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "core/name_fold.h"
#include "core/pseudonymizer.h"
#include "core/tags.h"
#include "core/text.h"

namespace tw {

using detail::_conflict;
using detail::Key;
using detail::KeySet;
using detail::Names;
using detail::NameLexicon;

namespace {

// When the cache is full the entry built first goes, however recently it was used. An instance
// that already holds that table keeps it alive through its shared pointer.
constexpr size_t STATIC_KEYS = 8;
// Resolving one name may first resolve the formal name it follows, and so on;
// real tables stay a few steps deep, so this only stops a malformed table.
constexpr int MAX_DEPTH = 64;

// Guards static_cache() and is held through a whole build, so two instances with the same key do
// not both build the table. It is not recursive: nothing called from _build_static may come back
// to _static.
std::mutex& static_lock() {
  static std::mutex m;
  return m;
}

using StaticCache = std::vector<std::pair<std::array<unsigned char, 32>, std::shared_ptr<const Pseudonymizer::StaticTable>>>;
StaticCache& static_cache() {
  static StaticCache c;
  return c;
}

// The census family a class locale's surnames draw from.
std::string_view loc_census(std::string_view loc) {
  // A locale missing here gives an empty view, which _resolve hands on as it is to
  // _census_family_pick.
  static const std::map<std::string_view, std::string_view> m = {
      {"it", "it"},   {"es", "hisp"}, {"pt", "hisp"}, {"de", "de"},  {"nl", "de"},    {"sv", "nd"},    {"no", "nd"},
      {"da", "nd"},   {"is", "nd"},   {"fi", "nd"},   {"pl", "sl"},  {"cs", "sl"},    {"sk", "sl"},    {"hr", "sl"},
      {"sl", "sl"},   {"lt", "sl"},   {"lv", "sl"},   {"ru", "sl"},  {"ga", "gen"},   {"ja", "ja"},    {"sa", "sa"},
      {"en_IN", "sa"}, {"en_PK", "sa"}, {"zh", "api"}, {"ko", "api"}, {"vi", "api"}};
  auto it = m.find(loc);
  return it == m.end() ? std::string_view{} : it->second;
}

// Zero stands for "no initial", so two keys without one compare as equal in _resolve.
char32_t initial_of(const Key& k) {
  const std::u32string i = detail::_ini(k);
  return i.empty() ? U'\0' : i[0];
}
bool is_ascii(std::u32string_view s) {
  return std::all_of(s.begin(), s.end(), [](char32_t c) { return c < 0x80; });
}
std::u32string capitalised(const Key& k) { return k.empty() ? k : to_upper(k.substr(0, 1)) + k.substr(1); }
uint32_t crc_of(std::u32string_view s) {
  const std::string b = to_utf8(s);
  return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(b.data()), static_cast<uInt>(b.size())));
}

}  // namespace

// Working state of one _build_static run. A class name that wins its target goes straight to
// stand; the other names wait in pending until _resolve enters them in stand and owner. Claims in
// owner are only ever added, which the scan pointers depend on.
struct Pseudonymizer::StaticBuild {
  enum class Case { blocked, r_name, informal };
  struct Pending {
    Case what;
    // Lower values are resolved first: 1 for R names found in the pools, 2 for other R names, 3
    // for informal forms, 4 for blocked class names.
    int order_class;
    // Tie-break within an order class: the given-name rank for R names, 9999 if unranked, and 0
    // for the other cases.
    size_t second;
    std::string cid;      // blocked class names: the class
    std::u32string lost;  // and the target another name claimed first
  };
  Claims owner;
  detail::KeyMap<Pending> pending;
  // A name enters when its resolution starts. _fake_of looks in stand first, so a resolved name is
  // still found, while one in progress gives no answer and a circle of names comes to an end.
  KeySet busy;
  detail::KeyMap<std::u32string> stand;
  struct Scan {
    std::vector<uint32_t> order;  // places in CRC-32 order
    size_t ptr = 0;
  };
  // Keyed by the pool's address, so a pool must neither move nor change while the build runs.
  std::map<const Names*, Scan> scan;
  // ASCII-only copies of pools, each made once. A std::map keeps its values in place as it grows,
  // so _resolve can hand out pointers to them and scan can use those as keys.
  std::map<const Names*, Names> asc;
  std::unique_ptr<SpareGiven> spare;
  long dups = 0;
  int depth = 0;
};

void Pseudonymizer::warm_up_names() {
  try {
    _static();
  } catch (const std::exception&) {
    // The first name to need the table builds it again and meets the failure there.
  }
}

// A finished table is returned without a lock. Otherwise both locks are taken, the shared cache is
// searched and the table is built if need be. An exception from the build leaves before the cache
// or _st is written, so a later call starts afresh.
const Pseudonymizer::StaticTable& Pseudonymizer::_static() {
  if (const auto* ready = _st.get()) return **ready;
  // The instance lock first, then the process-wide one: a build under the
  // latter calls back into this instance's other tables.
  std::lock_guard<std::recursive_mutex> own(_lock);
  // Another thread may have set the table while this one waited for the lock.
  if (const auto* ready = _st.get()) return **ready;
  std::lock_guard<std::mutex> g(static_lock());
  StaticCache& cache = static_cache();
  for (const auto& [sk, table] : cache)
    if (sk == _sk) return *_st.set(table);
  std::shared_ptr<const StaticTable> table = _build_static();
  while (cache.size() >= STATIC_KEYS) cache.erase(cache.begin());
  cache.emplace_back(_sk, table);
  static_dups_ = table->dups;
  return *_st.set(table);
}

// Names the rule that decides a key. The first match wins, so the order of the tests is part of
// the result. _build_static gives table entries to "cls", "r" and "nick" keys alone.
std::string Pseudonymizer::_route(const Key& key) const {
  const NameLexicon& lex = detail::_lex();
  // A key whose folded form leads to a different canonical key is a spelling variant; _fake_of
  // takes the same step to reach the canonical name.
  if (auto f = detail::_latin_fold(key)) {
    auto fc = lex.fold_canon.find(*f);
    if ((fc == lex.fold_canon.end() ? *f : fc->second) != key) return "fold";
  }
  if (lex.ckey(key) != key) return "ckey";
  if (lex.ns.count(key)) return "ns";
  if (lex.nick_override.count(key)) return "nick";
  if (lex.dom.count(key)) return "cls";
  if (lex.r_kind.count(key)) return "r";
  if (lex.alias.count(key)) return "alias";
  if (key.find(U'-') != Key::npos && std::any_of(key.begin(), key.end(), [](char32_t c) { return c != U'-'; })) return "hyph";
  // For "smith's" the part before the last two characters must be a known name. This has to come
  // before the "apos" test, which would otherwise take such a key when its apostrophe is the
  // straight one.
  if (key.size() >= 3 && key.back() == U's' && (key[key.size() - 2] == U'\'' || key[key.size() - 2] == U'\u2019') &&
      lex.known(key.substr(0, key.size() - 2)))
    return "poss";
  if (key.find(U'\'') != Key::npos && std::any_of(key.begin(), key.end(), [](char32_t c) { return c != U'\''; })) return "apos";
  if (auto fs = lex.formals.find(key); fs != lex.formals.end())
    for (const Key& f : fs->second)
      if (lex.f_kind.count(f)) return "nick";
  return "unk";
}

// Tries the pools in the order given and returns the first free name that does not clash with the
// key, by three hashed probes and then a limited scan. It claims nothing itself: _resolve records
// the choice in owner.
std::optional<std::u32string> Pseudonymizer::_static_pick(const Pools& pools, const Key& key, StaticBuild& b) {
  for (size_t i = 0; i < pools.size(); ++i) {
    const Names& pool = *pools[i];
    if (pool.empty()) continue;
    // Per pool and build: the names' CRC-32 order and the scan pointer.
    auto [it, fresh] = b.scan.try_emplace(&pool);
    StaticBuild::Scan& sc = it->second;
    if (fresh) {
      // CRC above place: ties keep pool order, as a stable sort by CRC would.
      std::vector<uint64_t> crcs(pool.size());
      // The CRC fills the upper 32 bits and the place the lower 32, so CRC 2 at place 5 sorts
      // before CRC 3 at place 0. The cast after the sort drops the CRC and leaves the place.
      for (size_t j = 0; j < pool.size(); ++j) crcs[j] = static_cast<uint64_t>(crc_of(pool[j])) << 32 | j;
      std::sort(crcs.begin(), crcs.end());
      sc.order.resize(crcs.size());
      for (size_t j = 0; j < crcs.size(); ++j) sc.order[j] = static_cast<uint32_t>(crcs[j]);
    }
    auto is_free = [&](const Key& k) { return !b.owner.count(k) && !_ext_taken.count(k); };
    // A free name that does not look like the key, folded once for both tests.
    auto fits = [&](size_t j) {
      const Key k = casefold(pool[j]);
      return is_free(k) && !_conflict(key, k);
    };
    // Claims only grow within a build, so the names the pointer has passed stay
    // taken: a pool whose pointer reached its end has nothing free for probes either.
    while (sc.ptr < sc.order.size() && !is_free(casefold(pool[sc.order[sc.ptr]]))) ++sc.ptr;
    if (sc.ptr == sc.order.size()) continue;
    for (int a = 0; a < 3; ++a) {
      const size_t j = static_cast<size_t>(_h({tags::STATIC_PROBE, i, key, a}) % pool.size());
      if (fits(j)) return pool[j];
    }
    // The pointer stays put here, since a free name that clashes with this key may suit another.
    // At most 64 places are looked at, taken ones included, before the next pool has its turn.
    for (size_t j = sc.ptr; j < sc.order.size() && j < sc.ptr + 64; ++j)
      if (fits(sc.order[j])) return pool[sc.order[j]];
  }
  return std::nullopt;
}

std::shared_ptr<const Pseudonymizer::StaticTable> Pseudonymizer::_build_static() {
  const NameLexicon& lex = detail::_lex();
  StaticBuild b;
  _alloc();
  // Reserved first, so that neither a proposal nor a later pick can claim these names.
  for (const Key& k : lex.ns_out) b.owner[k] = Key();

  // Proposals: every class name offers its person-map target.
  std::map<std::string, KeySet> allotted;
  for (const auto& [where, names] : _ext_alloc)
    for (const std::u32string& n : names) allotted[std::get<0>(where)].insert(casefold(n));
  using Proposal = std::tuple<int, bool, bool, u128, Key, std::string, std::u32string>;
  // The tuple's fields are its sort order: "us:" classes first, then targets whose home is the
  // same class, then targets in the class's own set, then a keyed hash. A tuple starting (0,
  // false, false) beats (0, true, false), and both beat any that starts with 1.
  std::vector<Proposal> proposals;
  for (const std::string& cid : lex.sorted_classes) {
    std::vector<Key> keys;
    KeySet seen;
    for (const std::u32string& sp : *lex.members(cid)) {
      Key k = casefold(sp);
      auto d = lex.dom.find(k);
      // A spelling counts only for the class lex.dom gives it, once per casefolded form, so a key
      // makes one proposal at most.
      if (d == lex.dom.end() || d->second != cid || !seen.insert(k).second || _route(k) != "cls") continue;
      keys.push_back(std::move(k));
    }
    if (keys.empty()) continue;
    const NameMap& pm = _class_map(cid, "p");
    KeySet own = allotted[cid];
    for (const std::u32string& sp : *lex.members(cid)) own.insert(casefold(sp));
    for (const Key& k : keys)
      if (auto dg = _dg_alloc.find(k); dg != _dg_alloc.end()) own.insert(casefold(dg->second));
    const int us = cid.rfind("us:", 0) == 0 ? 0 : 1;
    for (const Key& k : keys) {
      const std::u32string& t = pm.at(k);
      const Key tk = casefold(t);
      auto home = lex.dom.find(tk);
      proposals.emplace_back(us, home == lex.dom.end() || home->second != cid, !own.count(tk), _h({tags::PROPOSAL_ORDER, k}), k, cid, t);
    }
  }
  std::sort(proposals.begin(), proposals.end());
  for (const auto& [us, foreign, outside, h, k, cid, t] : proposals) {
    const Key tk = casefold(t);
    if (!b.owner.count(tk)) {
      b.owner[tk] = k;
      b.stand[k] = t;
    } else {
      b.pending[k] = {StaticBuild::Case::blocked, 4, 0, cid, t};
    }
  }
  // R names, hashed ones of the pools first, common ones first.
  KeySet pooled;
  for (const char* kind : {"FM", "FF", "FU", "L"})
    if (auto p = lex.r_pool.find(kind); p != lex.r_pool.end())
      for (const std::u32string& n : p->second) pooled.insert(casefold(n));
  for (const Key& k : lex.r_order) {
    if (_route(k) != "r") continue;
    auto r = lex.given_rank.find(k);
    b.pending[k] = {StaticBuild::Case::r_name, pooled.count(k) ? 1 : 2, r == lex.given_rank.end() ? 9999 : r->second, "", U""};
  }
  // Informal forms that take given-name stand-ins.
  std::vector<Key> informal(lex.nick_override.begin(), lex.nick_override.end());
  for (const auto& [s, fs] : lex.formals) informal.push_back(s);
  for (const Key& k : informal)
    if (!b.pending.count(k) && !b.stand.count(k) && _route(k) == "nick") b.pending[k] = {StaticBuild::Case::informal, 3, 0, "", U""};

  // Made once the proposals are settled and before a queued name is resolved, so it starts from
  // the class names' claims.
  b.spare = _spare_given(b.owner);
  std::vector<std::tuple<int, size_t, u128, Key>> order;
  // The hash orders equal ranks and the key settles what is left, so the result does not depend on
  // how the map is iterated.
  for (const auto& [k, p] : b.pending) order.emplace_back(p.order_class, p.second, _h({tags::PENDING_ORDER, k}), k);
  std::sort(order.begin(), order.end());
  // _resolve can settle other queued names through _fake_of, so some are done before their turn.
  for (const auto& [c, s, h, k] : order)
    if (!b.stand.count(k)) _resolve(k, b);

  auto table = std::make_shared<StaticTable>();
  table->map = std::move(b.stand);
  for (const auto& [k, who] : b.owner) table->claimed.insert(k);
  table->dups = b.dups;
  return table;
}

std::optional<std::u32string> Pseudonymizer::_fake_of(const Key& key, StaticBuild& b) {
  if (auto s = b.stand.find(key); s != b.stand.end()) return s->second;
  if (b.depth >= MAX_DEPTH) return std::nullopt;
  if (b.pending.count(key) && !b.busy.count(key)) {
    _resolve(key, b);
    return b.stand.at(key);
  }
  if (b.busy.count(key)) return std::nullopt;
  const NameLexicon& lex = detail::_lex();
  Key c = key;
  if (auto f = detail::_latin_fold(key)) {
    auto fc = lex.fold_canon.find(*f);
    c = fc == lex.fold_canon.end() ? *f : fc->second;
  }
  // The ckey step is tried only if folding led nowhere, in the same order as in _route.
  if (c == key) c = lex.ckey(key);
  if (c == key) return std::nullopt;
  b.busy.insert(key);
  ++b.depth;
  auto out = _fake_of(c, b);
  --b.depth;
  return out;
}

std::optional<std::u32string> Pseudonymizer::_nick_cand(const Key& key, StaticBuild& b) {
  const NameLexicon& lex = detail::_lex();
  if (key.empty()) return std::nullopt;
  const std::u32string want = _tau_char(key.substr(0, 1));
  auto fs = lex.formals.find(key);
  if (fs == lex.formals.end()) return std::nullopt;
  for (const Key& f : fs->second) {
    // The formal name must share the first letter, so "mike" may follow "michael", but "bob" does
    // not follow "robert".
    if (!lex.f_kind.count(f) || f.empty() || f[0] != key[0]) continue;
    ++b.depth;
    auto st = _fake_of(f, b);
    --b.depth;
    if (!st) continue;
    auto nicks = lex.nicks.find(casefold(*st));
    if (nicks == lex.nicks.end()) continue;
    for (const Key& x : nicks->second) {
      if (x.rfind(want, 0) != 0 || lex.dom.count(x) || _ext_taken.count(x) || lex.ns_out.count(x) || _conflict(key, x) ||
          b.owner.count(x))
        continue;
      auto c = lex.canon.find(x);
      return c != lex.canon.end() ? c->second : capitalised(x);
    }
  }
  return std::nullopt;
}

void Pseudonymizer::_resolve(const Key& key, StaticBuild& b) {
  const NameLexicon& lex = detail::_lex();
  b.busy.insert(key);
  const StaticBuild::Pending p = b.pending.at(key);
  const bool blocked = p.what == StaticBuild::Case::blocked;
  const Names& r_surnames = lex.r_pool.at("L");
  auto first_given_kind = [&](std::string fallback) {
    if (auto fs = lex.formals.find(key); fs != lex.formals.end())
      for (const Key& f : fs->second)
        if (auto k = lex.f_kind.find(f); k != lex.f_kind.end()) return k->second;
    return fallback;
  };
  std::optional<std::u32string> got;
  Pools final;
  std::string kind;
  ++b.depth;
  if (blocked) {
    kind = std::string(detail::class_kind(p.cid));
    const bool surname = kind == "L";
    // The picks that follow aim at this initial, that of the lost target; final gives it up for
    // surnames.
    const char32_t x = initial_of(casefold(p.lost));
    got = _static_pick(_borrow_pool(p.cid, x, key), key, b);
    if (!got && surname) got = _census_family_pick(key, loc_census(detail::class_locale(p.cid)), x, b.owner);
    if (!got && surname) {
      Pools same_letter;
      // Only the first and last names are compared, which marks a one-letter pool if the pool is
      // sorted.
      for (const Names* pool : _sur_pools(key))
        if (!pool->empty() && initial_of(casefold(pool->front())) == x && initial_of(casefold(pool->back())) == x)
          same_letter.push_back(pool);
      got = _static_pick(same_letter, key, b);
      if (!got) got = _census_family_pick(key, "gen", x, b.owner);
    }
    if (!got) {
      if (surname) {
        final = _sur_pools(key);
      } else {
        Pools spare = b.spare->spare(kind, x, false);
        final.assign(spare.begin(), spare.begin() + std::min<size_t>(6, spare.size()));
        for (const Names* pool : _given_pools(key, kind))
          if (pool != &r_surnames) final.push_back(pool);
      }
      for (const Names* pool : _region_free(p.cid, key)) final.push_back(pool);
    }
  } else if (p.what == StaticBuild::Case::r_name) {
    kind = lex.r_kind.at(key);
    if (kind[0] == 'F') {
      if (lex.formals.count(key)) {
        got = _nick_cand(key, b);
        // Done even when got is set or empty alike, so the pools below follow the kind of the
        // formal name where there is one.
        kind = first_given_kind(kind);
      }
      if (!got) final = _given_pools(key, kind);
    } else {
      final = _region_pools(key);
      for (const Names* pool : _sur_pools(key)) final.push_back(pool);
    }
  } else {
    kind = first_given_kind("FU");
    got = _nick_cand(key, b);
    if (!got) final = _given_pools(key, kind);
  }
  if (!got) {
    const bool given = kind[0] == 'F';
    if (given) {
      // A given name must not draw a surname, so that pool is taken out by its address. The spare
      // given names go to the end as a reserve.
      std::erase(final, &r_surnames);
      for (const Names* pool : b.spare->spare(kind, _sig_of(key), !blocked)) final.push_back(pool);
    }
    if (blocked && is_ascii(key) && lex.world_keys.count(key))
      for (const Names*& pool : final) {
        // The filtered copy has its own address and therefore its own CRC order and pointer in
        // scan. It may be empty, which _static_pick passes over.
        auto [it, fresh] = b.asc.try_emplace(pool);
        if (fresh)
          for (const std::u32string& n : *pool)
            if (is_ascii(n)) it->second.push_back(n);
        pool = &it->second;
      }
    got = _static_pick(final, key, b);
    if (!got && !given) got = _census_pick(key, b.owner);
    if (!got) {
      // Every pool is spent: a counted duplicate, still never a look-alike where one can be avoided.
      ++b.dups;
      // Used only if each pool in final is empty.
      const Names* pool = &lex.r_pool.at("F");
      for (const Names* f : final)
        if (!f->empty()) {
          pool = f;
          break;
        }
      const u128 o = _h({tags::DUPLICATE, key});
      // Stands if each name in the pool looks like the key.
      got = pool->front();
      for (size_t j = 0; j < pool->size(); ++j) {
        // Starts at a hashed place and wraps round: with five names and a start of 3 the places
        // are 3, 4, 0, 1, 2.
        const std::u32string& n = (*pool)[static_cast<size_t>((o % pool->size() + j) % pool->size())];
        if (!_conflict(key, casefold(n))) {
          got = n;
          break;
        }
      }
    }
  }
  --b.depth;
  b.stand[key] = *got;
  // emplace leaves an existing claim alone, so after a duplicate the first holder remains the
  // owner.
  b.owner.emplace(casefold(*got), key);
}

}  // namespace tw
