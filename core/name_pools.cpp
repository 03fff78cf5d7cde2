// Hash pools for listed names that have no free target of their own: lists
// of candidate pools, most fitting names first (same gender, the initial the
// initial map wants, similar length, same region), wider pools after. Pools
// may hold claimed names; the static table's picker decides what is free.
#include <algorithm>

#include "core/census_pools.h"
#include "core/name_fold.h"
#include "core/pseudonymizer.h"
#include "core/regex.h"
#include "core/tables/extra.h"
#include "core/tags.h"
#include "core/text.h"

namespace tw {

using detail::ByInitial;
using detail::Key;
using detail::Names;
using detail::NameLexicon;

namespace {

std::string letter(char32_t c) { return to_utf8(std::u32string(1, c)); }
bool only_letters(std::u32string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char32_t c) { return is_letter(c); });
}
bool only_ascii_letters(std::u32string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); });
}
char32_t initial_of(const Key& k) {
  // A key without an initial gives U'\0', which still works as a map key and in comparisons, so
  // callers need no special case for it.
  const std::u32string i = detail::_ini(k);
  return i.empty() ? U'\0' : i[0];
}
// The pool lists hold raw pointers, so a missing pool has to be an object that outlives the call.
// This one static list stands in for each of them.
const Names& empty_pool() {
  static const Names none;
  return none;
}
const Names& r_pool(const NameLexicon& lex, const std::string& kind) {
  auto it = lex.r_pool.find(kind);
  return it == lex.r_pool.end() ? empty_pool() : it->second;
}
std::u32string capitalised(const Key& k) { return k.empty() ? k : to_upper(k.substr(0, 1)) + k.substr(1); }

}  // namespace

// Runs make only on a miss, so the name must spell out every input the list depends on; two
// different lists under one name would return whichever was built first. Callers keep the address
// of the returned list in their Pools, so a stored list must not move while those are in use.
const Names& Pseudonymizer::_cached_pool(const std::string& name, const std::function<Names()>& make) {
  if (const Names* hit = _subs.find(name)) return *hit;
  return _subs.insert(name, make());
}

// Returns the narrow list for the wanted initial first, then the whole class. An empty result
// means that the key shows none of the regional patterns tested here, or that the list for it is
// missing.
Pseudonymizer::Pools Pseudonymizer::_region_pools(const Key& key) {
  const NameLexicon& lex = detail::_lex();
  const char32_t x = _sig_of(key);
  // The whole key has to match, with at least three letters after the prefix: o'brien passes,
  // while macey leaves just "ey" after "mac" and fails.
  static const Regex gaelic(U"(?:o'|mc|mac)[a-z]{3,}");
  if (gaelic.full_match(key)) {
    auto g = lex.gaelic.find(x);
    if (g == lex.gaelic.end()) return {};
    return {&g->second};
  }
  if (!only_ascii_letters(key) || key.size() < 5) return {};
  std::string cid;
  // The order decides ties: a key that passes both tests takes en_IN:L.
  if (detail::_sa_sur(key)) cid = "en_IN:L";
  else if (detail::_ja_sur(key)) cid = "ja:L";
  else return {};
  const Names* members = lex.members(cid);
  if (!members) return {};
  const Names& same = _cached_pool("rp|" + cid + "|" + letter(x), [&] {
    Names out;
    // The letters list runs parallel to the members list: letters[i] is compared with the wanted
    // initial to decide on members[i], so both must keep the same order and length.
    const auto& letters = lex.letters(cid);
    for (size_t i = 0; i < members->size(); ++i)
      if (letters[i] == x) out.push_back((*members)[i]);
    return out;
  });
  return {&same, members};
}

// Goes from names with the wanted initial and a similar length, to that initial at any length,
// then to the "L" pool without the key's own initial, and last to the whole "L" pool.
Pseudonymizer::Pools Pseudonymizer::_sur_pools(const Key& key) {
  const NameLexicon& lex = detail::_lex();
  const char32_t x = _sig_of(key);
  const std::string b = detail::_len_bucket(key);
  const Names& base = _ext_free(x);
  const Names& same = _cached_pool("sp|" + letter(x) + "|" + b, [&] {
    Names out;
    for (const std::u32string& n : base)
      if (detail::_len_bucket(casefold(n)) == b) out.push_back(n);
    return out;
  });
  const char32_t own = initial_of(key);
  const Names& rl = r_pool(lex, "L");
  // Leaves out names that share the key's own initial, so that a fallback past the wanted initial
  // still prefers a changed first letter. The full pool behind it brings them back as the last
  // choice.
  const Names& other = _cached_pool("so|" + letter(own), [&] {
    Names out;
    for (const std::u32string& n : rl)
      if (initial_of(casefold(n)) != own) out.push_back(n);
    return out;
  });
  // The length list is a subset of base, so dropping it when it is short loses no name. With 47
  // names the search starts at base, with 48 it starts at the length list.
  if (same.size() < 48) return {&base, &other, &rl};
  return {&same, &base, &other, &rl};
}

Pseudonymizer::Pools Pseudonymizer::_given_pools(const Key& key, std::string_view kind_v) {
  const NameLexicon& lex = detail::_lex();
  // Comes before the lists below, which read _ext_taken while they are built. They are cached
  // afterwards, so a later change to that set would not reach them.
  _alloc();
  const std::string kind(kind_v);
  const char32_t x = _sig_of(key);
  const char32_t l = to_lower(std::u32string(1, x))[0];
  const std::string ck = kind + "|" + letter(x);
  const Names& ext = _cached_pool("ge|" + ck, [&] {
    Names out;
    // FU draws on all three given-name kinds with its own names first; another kind stays within
    // itself.
    const std::vector<std::string> kinds = kind == "FU" ? std::vector<std::string>{"FU", "FM", "FF"} : std::vector<std::string>{kind};
    for (const std::string& k : kinds) {
      auto e = lex.ext_given.find(k);
      if (e == lex.ext_given.end()) continue;
      auto names = e->second.find(x);
      if (names == e->second.end()) continue;
      for (const std::u32string& n : names->second)
        if (!_ext_taken.count(casefold(n))) out.push_back(n);
    }
    return out;
  });
  const Names& own_pool = r_pool(lex, kind);
  const Names& common = _same_letter(kind, own_pool, l);
  // A letter with 15 common names gets the ext names appended, one with 16 does not. In both cases
  // ext follows as the second pool, so this only changes how early its names can be reached.
  const Names& first = _cached_pool("gf|" + ck, [&] {
    Names out = common;
    if (out.size() < 16) out.insert(out.end(), ext.begin(), ext.end());
    return out;
  });
  const Names& all_given = r_pool(lex, "F");
  // Each step gives up something: first the common list, then the initial, then the kind, and at
  // the end even the given-name role, as the "L" pool closes the list.
  Pools out = {&first, &ext, &own_pool, &_same_letter("F", all_given, l), &all_given, &r_pool(lex, "L")};
  if (lex.nick_same.count(key)) {
    // For a key with entries in nick_same, names that have at least one short form of their own
    // neither in dom nor in _ext_taken go to the front. The other names stay reachable through the
    // pools behind.
    const Names& with_shorts = _cached_pool("gn|" + ck, [&] {
      Names keep;
      for (const std::u32string& n : first) {
        auto ns = lex.nick_same.find(casefold(n));
        if (ns == lex.nick_same.end()) continue;
        if (std::any_of(ns->second.begin(), ns->second.end(), [&](const Key& s) { return !lex.dom.count(s) && !_ext_taken.count(s); }))
          keep.push_back(n);
      }
      return keep;
    });
    out.insert(out.begin(), &with_shorts);
  }
  return out;
}

Pseudonymizer::Pools Pseudonymizer::_region_free(std::string_view cid, const Key& key) {
  const NameLexicon& lex = detail::_lex();
  const std::string_view loc = detail::class_locale(cid);
  const std::string_view kind = detail::class_kind(cid);
  const bool surname = kind == "L";
  // The feminine test applies to surnames alone. Given-name classes get false here, so their
  // cached lists end in "|0".
  const bool fem = surname && detail::_sur_fem(key, loc);
  const std::string ck = std::string(cid) + "|" + (fem ? "1" : "0");
  // The locale passed in is that of the class the name comes from, because a borrowed surname has
  // to be judged by its own class and then compared with the form of the key. A name holding a
  // hyphen, space or apostrophe is refused.
  auto qualifies = [&](const std::u32string& n, std::string_view member_loc) {
    return only_letters(n) && (!surname || detail::_sur_fem(casefold(n), member_loc) == fem);
  };
  const Names& own = _cached_pool("fo|" + ck, [&] {
    Names out;
    if (const Names* m = lex.members(cid))
      for (const std::u32string& n : *m)
        if (qualifies(n, loc)) out.push_back(n);
    return out;
  });
  const Names& other = _cached_pool("fr|" + ck, [&] {
    Names out;
    // Surnames and given names are borrowed under separate rules. A locale that borrows nothing
    // leaves this list empty, and the result then rests on the class's own names.
    const bool has_group = surname ? detail::borrows_surnames(loc) : detail::borrows_given(loc);
    if (!has_group) return out;
    for (const std::string& c : lex.sorted_classes) {
      if (c == cid || detail::class_kind(c) != kind) continue;
      if (!detail::borrow_group_holds(surname, loc, detail::class_locale(c))) continue;
      for (const std::u32string& n : *lex.members(c))
        if (qualifies(n, detail::class_locale(c))) out.push_back(n);
    }
    return out;
  });
  return {&own, &other};
}

// Gathers candidates in three tiers, filters them once, and files each survivor both by initial
// and without it. Names claimed in owner at the time of the call are left out; later claims do not
// alter the result.
std::unique_ptr<Pseudonymizer::SpareGiven> Pseudonymizer::_spare_given(const Claims& owner) {
  const NameLexicon& lex = detail::_lex();
  _alloc();
  static const detail::KeySet odd = [] {
    detail::KeySet s;
    for (const std::string& w : *extra::ODD_TARGETS) s.insert(casefold(from_utf8(w)));
    return s;
  }();
  auto out = std::make_unique<SpareGiven>();
  std::vector<std::tuple<int, std::string, std::u32string>> cands;
  // Candidate order matters, since the filter below keeps the first entry for each case-folded
  // name: one listed under both FF and FU is filed under FF.
  for (const char* kind : {"FF", "FM", "FU"}) {
    for (const std::u32string& n : r_pool(lex, kind)) cands.emplace_back(0, kind, n);
    if (auto e = lex.ext_given.find(kind); e != lex.ext_given.end())
      for (const auto& [i, names] : e->second)
        for (const std::u32string& n : names) cands.emplace_back(0, kind, n);
  }
  for (const Key& k : lex.r_order) {
    // Throws if a key in r_order has no r_kind entry, so the two tables must be kept in step.
    const std::string& rk = lex.r_kind.at(k);
    if (rk.empty() || rk[0] != 'F') continue;
    auto c = lex.canon.find(k);
    cands.emplace_back(0, rk, c != lex.canon.end() ? c->second : capitalised(k));
  }
  for (const std::string& cid : lex.sorted_classes) {
    if (detail::class_kind(cid).substr(0, 1) != "F" || detail::in_world_locs(detail::class_locale(cid))) continue;
    for (const std::u32string& n : *lex.members(cid)) {
      // Names outside the tier 0 lists are split by spelling: plain ASCII goes to tier 1, while
      // one character from 0x80 up puts the name in tier 2.
      const bool ascii = std::all_of(n.begin(), n.end(), [](char32_t ch) { return ch < 0x80; });
      cands.emplace_back(ascii ? 1 : 2, std::string(detail::class_kind(cid)), n);
    }
  }
  detail::KeySet kept;
  std::map<std::tuple<int, std::string, char32_t>, std::vector<std::pair<u128, std::u32string>>> by_initial;
  std::map<std::pair<int, std::string>, std::vector<std::pair<u128, std::u32string>>> any;
  for (auto& [tier, kind, n] : cands) {
    const Key k = casefold(n);
    // A key joins kept after it has passed every test, so a refused spelling does not block a
    // later one with the same key.
    if (kept.count(k) || owner.count(k) || _ext_taken.count(k) || lex.ns_out.count(k) || odd.count(k)) continue;
    if (!only_letters(n) || n.size() < 3) continue;
    const Key f = detail::_fold_key(n);
    // The letter y counts as a vowel here, so a name like Lynn is not lost.
    if (f.find_first_of(U"aeiouy") == Key::npos) continue;
    kept.insert(k);
    // One hash of the spelling serves both groupings, so two names keep the same relative order in
    // the by-initial list and in the wider one.
    const u128 h = _h({tags::SPARE_ORDER, n});
    by_initial[{tier, kind, initial_of(k)}].emplace_back(h, n);
    any[{tier, kind}].emplace_back(h, n);
  }
  // Sorts by hash alone, so equal hashes keep candidate order. The names are moved out, which
  // leaves the vector spent; the two groupings hold separate copies, so finishing one does not
  // empty the other.
  auto finish = [](std::vector<std::pair<u128, std::u32string>>& v) {
    std::stable_sort(v.begin(), v.end(), [](const auto& p, const auto& q) { return p.first < q.first; });
    Names names;
    for (auto& [h, n] : v) names.push_back(std::move(n));
    return names;
  };
  for (auto& [k, v] : by_initial) out->by_initial[k] = finish(v);
  for (auto& [k, v] : any) out->any[k] = finish(v);
  return out;
}

// The result points into this object's maps, so the SpareGiven must outlive it. The initial must
// have the form initial_of gives, as that is what the map was filed under.
Pseudonymizer::Pools Pseudonymizer::SpareGiven::spare(std::string_view kind, char32_t x, bool en) const {
  const std::vector<std::string> kinds = kind == "FU" ? std::vector<std::string>{"FU", "FM", "FF"}
                                                      : std::vector<std::string>{std::string(kind), "FU"};
  // (tier, with this initial or any)
  static const std::pair<int, bool> EN_STEPS[] = {{0, true}, {0, false}, {1, true}, {1, false}, {2, true}, {2, false}};
  // Tries all three tiers with the initial before dropping it, and puts tier 0 last in each round.
  // The other table exhausts tier 0 first, even without the initial. For kind FF the en order
  // opens with FF and FU of tier 0 under x.
  static const std::pair<int, bool> OTHER_STEPS[] = {{1, true}, {2, true}, {0, true}, {1, false}, {2, false}, {0, false}};
  Pools out;
  for (const auto& [tier, same_initial] : en ? EN_STEPS : OTHER_STEPS)
    for (const std::string& k : kinds) {
      if (same_initial) {
        auto it = by_initial.find({tier, k, x});
        out.push_back(it == by_initial.end() ? &empty_pool() : &it->second);
      } else {
        auto it = any.find({tier, k});
        out.push_back(it == any.end() ? &empty_pool() : &it->second);
      }
    }
  return out;
}

std::optional<std::u32string> Pseudonymizer::_census_family_pick(const Key& key, std::string_view fam, char32_t x, const Claims& owner) {
  if (fam.empty()) return std::nullopt;
  const detail::ByInitial* pool = detail::_census().pool(fam);
  if (!pool) return std::nullopt;
  auto it = pool->find(x);
  // Asks for at least 20 names, which keeps the choice from being too narrow and the divisor below
  // above zero.
  if (it == pool->end() || it->second.size() < 20) return std::nullopt;
  const Names& names = it->second;
  // The counter goes into the hash, so each attempt lands on a new pseudo-random place and the
  // same key repeats the same sequence. Places can recur, so 32 misses do not prove that the list
  // is used up.
  for (int a = 0; a < 32; ++a) {
    const std::u32string& n = names[static_cast<size_t>(_h({tags::CENSUS_FAMILY_PICK, key, a}) % names.size())];
    const Key k = casefold(n);
    if (!owner.count(k) && !detail::_conflict(key, k)) return n;
  }
  return std::nullopt;
}

// Unlike the family pick this one has no empty answer: it probes up to 256 places and then settles
// for a name regardless.
std::u32string Pseudonymizer::_census_pick(const Key& key, const Claims& owner) {
  const ByInitial& letters = detail::_census_letter();
  auto it = letters.find(_sig_of(key));
  // The S list is the last resort for a letter without names, so it must exist and hold at least
  // one: it is dereferenced and its size used as a divisor right after.
  if (it == letters.end() || it->second.empty()) it = letters.find(U'S');
  const Names& pool = it->second;
  for (int a = 0; a < 256; ++a) {
    const std::u32string& n = pool[static_cast<size_t>(_h({tags::CENSUS_PROBE, key, a}) % pool.size())];
    const Key k = casefold(n);
    if (!owner.count(k) && !detail::_conflict(key, k)) return n;
  }
  // This final draw checks neither owner nor _conflict, so a caller can receive a name that is
  // already claimed.
  return pool[static_cast<size_t>(_h({tags::CENSUS_PROBE, key}) % pool.size())];
}

}  // namespace tw
