// Name words no table lists: a census surname maps through a keyed one-to-one
// census bijection that keeps its spelling family and the keyed initial;
// anything else hashes into census surnames of the keyed initial and a
// similar length. Both keep clear of every stand-in a listed name holds.
#include <algorithm>
#include <set>

#include "core/census_pools.h"
#include "core/name_fold.h"
#include "core/pseudonymizer.h"
#include "core/tags.h"
#include "core/text.h"

namespace tw {

using detail::_conflict;
using detail::Key;
using detail::Names;

namespace {

// A choice by length stands only if it leaves at least this many names; otherwise _census_hash
// draws from its whole base list.
constexpr size_t CENSUS_MIN_POOL = 4000;
constexpr size_t CENSUS_FAMILY_MIN = 2500;
// Feminine and masculine endings of one surname. Both halves of a pair have the same length, and
// no word ends with two of the feminine ones, so their order is free.
constexpr std::pair<std::u32string_view, std::u32string_view> FEM[] = {{U"ska", U"ski"}, {U"cka", U"cki"}, {U"dzka", U"dzki"}};

// The wider bucket that stages 3 and 4 of _cbij pair within, once a family alone has no partner
// left.
std::string_view census_group(std::string_view family) {
  if (family == "sa" || family == "ja" || family == "api") return "asia";
  if (family == "hisp" || family == "gen") return family;
  return "eu";
}

bool ends_with(std::u32string_view s, std::u32string_view e) { return s.size() >= e.size() && s.substr(s.size() - e.size()) == e; }

// A word reduced to the letters a-z of its ASCII fold.
Key plain_letters(const Key& key) {
  // Stays empty when the fold holds no a-z letter; _unknown_name then skips the bijection and goes
  // straight to the hash.
  Key w;
  for (char32_t c : detail::_fold_key(key))
    if (c >= U'a' && c <= U'z') w += c;
  return w;
}

}  // namespace

// Tries the masculine form of a feminine surname first, then the word itself, both through _cbij,
// and falls back to _census_hash. The look-ups use the plain letters, while the hash gets the
// original key.
std::u32string Pseudonymizer::_unknown_name(const Key& key) {
  const detail::KeySet& claimed = _static().claimed;
  const detail::CensusPools& census = detail::_census();
  const Key w = plain_letters(key);
  if (!w.empty()) {
    // Gives nullptr for a name outside the census, a claimed one, or one that _cbij left without a
    // partner. The name must not be empty, as its first letter picks the map.
    auto image = [&](const Key& name) -> const std::u32string* {
      if (!census.family.count(name) || claimed.count(name)) return nullptr;
      const auto& bij = _cbij(to_upper(name.substr(0, 1))[0]);
      auto it = bij.find(name);
      return it == bij.end() ? nullptr : &it->second;
    };
    for (const auto& [fem, masc] : FEM) {
      // At least three letters must stand before the ending: "kowalska" leaves "kowal" and is
      // looked up as "kowalski".
      if (!ends_with(w, fem) || w.size() <= fem.size() + 2) continue;
      const Key m = w.substr(0, w.size() - fem.size()) + std::u32string(masc);
      if (const std::u32string* r = image(m)) {
        // The feminine ending is put back if the image has a masculine one, so an image "Nowicki"
        // is returned as "Nowicka"; other images stay as they are.
        for (const auto& [f2, m2] : FEM)
          if (ends_with(casefold(*r), m2)) return r->substr(0, r->size() - m2.size()) + std::u32string(f2);
        return *r;
      }
      break;
    }
    if (const std::u32string* r = image(w)) return *r;
  }
  std::string family = "gen";
  if (!w.empty()) {
    family = detail::_shape_family(w);
    // Word-shape families go first; the two surname tests are asked only when the shape tells
    // nothing.
    if (family.empty()) family = detail::_sa_sur(w) ? "sa" : detail::_ja_sur(w) ? "ja" : "gen";
  }
  return _census_hash(key, family);
}

// All letters of a tier share one map, cached under the tier's first letter. The cache is asked
// again under the lock, as another thread may have built the map in between.
const detail::KeyMap<std::u32string>& Pseudonymizer::_cbij(char32_t c) {
  const std::string_view tier = detail::TIER_OF(c);
  const char32_t first = tier.empty() ? c : static_cast<char32_t>(tier[0]);
  if (const auto* hit = _cbij_maps.find(first)) return *hit;
  std::lock_guard<std::recursive_mutex> g(_lock);
  if (const auto* hit = _cbij_maps.find(first)) return *hit;
  detail::KeyMap<std::u32string> map;
  // A letter outside the tiers gets an empty map, so its names go to _census_hash.
  if (tier.empty()) return _cbij_maps.insert(first, std::move(map));
  const detail::KeySet& claimed = _static().claimed;
  const std::string tweak = std::string(tags::CENSUS_BIJECTION) + "|" + std::string(tier);

  struct Name {
    std::u32string display;
    Key key;
    std::string family;
    double place;  // relative place in its family's list of its letter
    double jitter;
  };
  std::vector<Name> names;
  std::map<char32_t, std::vector<size_t>> sources, targets;
  std::vector<std::pair<std::string, const detail::ByInitial*>> families;
  for (const auto& [f, pool] : detail::_census().pools) families.emplace_back(f, &pool);
  // Sorting by family name fixes the order in which names are numbered, and with it how ties fall
  // in the stable sorts, whatever order the pools come in.
  std::sort(families.begin(), families.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [family, pool] : families)
    for (char t : tier) {
      const char32_t x = static_cast<char32_t>(t);
      auto it = pool->find(x);
      if (it == pool->end()) continue;
      std::vector<const std::u32string*> kept;
      for (const std::u32string& n : it->second)
        if (!claimed.count(casefold(n))) kept.push_back(&n);
      for (size_t i = 0; i < kept.size(); ++i) {
        const std::u32string& n = *kept[i];
        // Length plus 0 to 2.4975: a six-letter name can sort after an eight-letter one, but never
        // after a nine-letter one.
        const double jit = static_cast<double>(n.size()) +
                           static_cast<double>(static_cast<unsigned>(_h({tags::CENSUS_JITTER, tweak, n}) % 1000)) / 400.0;
        sources[x].push_back(names.size());
        targets[x].push_back(names.size());
        names.push_back({n, casefold(n), family, static_cast<double>(i) / static_cast<double>(kept.size()), jit});
      }
    }
  for (auto& [x, s] : sources)
    std::stable_sort(s.begin(), s.end(), [&](size_t a, size_t b) { return names[a].place < names[b].place; });

  // Pairs sources with targets evenly by length, then repairs look-alikes.
  auto pair_up = [&](std::vector<size_t> src, std::vector<size_t> tgt, const std::string& pair_tag) {
    std::vector<std::pair<size_t, size_t>> pairs;
    std::stable_sort(src.begin(), src.end(), [&](size_t a, size_t b) { return names[a].place < names[b].place; });
    // Surplus sources are cut from the end of each list's place order; they are not marked used,
    // so a later stage can still pair them.
    if (src.size() > tgt.size()) src.resize(tgt.size());
    if (src.empty()) return pairs;
    auto by_jitter = [&](size_t a, size_t b) { return names[a].jitter < names[b].jitter; };
    std::stable_sort(src.begin(), src.end(), by_jitter);
    std::stable_sort(tgt.begin(), tgt.end(), by_jitter);
    const size_t ns = src.size(), nt = tgt.size();
    const double u = static_cast<double>(static_cast<unsigned>(_h({tags::CENSUS_OFFSET, tweak, pair_tag}) % 1000)) / 1000.0;
    for (size_t i = 0; i < ns; ++i) {
      // There are at least as many targets as sources, so each step moves on by one or more and no
      // target is taken twice. With 2 sources, 5 targets and u = 0.5, the picks are 1 and 3.
      const size_t sel = std::min(nt - 1, static_cast<size_t>((static_cast<double>(i) + u) * static_cast<double>(nt) / static_cast<double>(ns)));
      pairs.emplace_back(src[i], tgt[sel]);
    }
    const size_t n = pairs.size();
    auto bad = [&](size_t s, size_t t) { return _conflict(names[s].key, names[t].key); };
    for (size_t i = 0; i < n; ++i) {
      if (!bad(pairs[i].first, pairs[i].second)) continue;
      const u128 off = _h({tags::CENSUS_REPAIR, tweak, names[pairs[i].first].display});
      const size_t m = std::max<size_t>(1, n - 1);
      // The step past i runs from 1 to n - 1, so i2 is another pair. With n = 5, i = 3, off % m =
      // 2 and d = 1, i2 is (3 + 1 + 3) % 5 = 2. Targets are swapped only if both new pairs are
      // free of conflict.
      for (size_t d = 1; d < std::min<size_t>(n, 200); ++d) {
        // The sum is taken modulo m, as meant, never wrapping at 2^128.
        const size_t i2 = (i + 1 + static_cast<size_t>((off % m + d) % m)) % n;
        if (i2 == i || bad(pairs[i].first, pairs[i2].second) || bad(pairs[i2].first, pairs[i].second)) continue;
        std::swap(pairs[i].second, pairs[i2].second);
        break;
      }
    }
    // Pairs that found no swap are dropped, which leaves their names to later stages.
    std::erase_if(pairs, [&](const auto& p) { return bad(p.first, p.second); });
    return pairs;
  };

  // Each stage works on what the earlier ones left, from strict to loose: same family, same group,
  // then anything. Odd stages send a letter to its _sigma letter; even ones pair across the whole
  // tier.
  for (int stage = 1; stage <= 6; ++stage) {
    const bool same_letter = stage % 2 == 1;
    auto bucket = [&](size_t i) -> std::string {
      if (stage <= 2) return names[i].family;
      if (stage <= 4) return std::string(census_group(names[i].family));
      return "";
    };
    std::vector<std::pair<std::vector<char32_t>, std::vector<char32_t>>> jobs;  // (source letters, target letters)
    if (same_letter) {
      for (char t : tier) jobs.push_back({{static_cast<char32_t>(t)}, {_sigma()[static_cast<size_t>(t - 'A')]}});
    } else {
      std::vector<char32_t> all(tier.begin(), tier.end());
      jobs.push_back({all, all});
    }
    for (const auto& [src_letters, tgt_letters] : jobs) {
      std::map<std::string, std::vector<size_t>> src_b, tgt_b;
      for (char32_t x : src_letters)
        for (size_t i : sources[x]) src_b[bucket(i)].push_back(i);
      for (char32_t x : tgt_letters)
        for (size_t i : targets[x]) tgt_b[bucket(i)].push_back(i);
      std::set<size_t> used;
      for (const auto& [b, src] : src_b) {
        auto t = tgt_b.find(b);
        if (t == tgt_b.end()) continue;
        const std::string pair_tag = std::string(tags::CENSUS_STAGE[stage - 1]) + "|" + to_utf8(std::u32string(1, src_letters[0])) + "|" + b;
        for (auto [s, tg] : pair_up(src, t->second, pair_tag)) {
          // Sources and targets are indexes into the same `names`, so one set can record both.
          map[names[s].key] = names[tg].display;
          used.insert(s);
          used.insert(tg);
        }
      }
      // A name that took part leaves the job's lists in both roles it holds there.
      for (char32_t x : src_letters) std::erase_if(sources[x], [&](size_t i) { return used.count(i) > 0; });
      for (char32_t x : tgt_letters) std::erase_if(targets[x], [&](size_t i) { return used.count(i) > 0; });
    }
  }
  return _cbij_maps.insert(first, std::move(map));
}

// Words with the same keyed initial, family and length share one cached choice of candidates; the
// key then decides which of them it gets.
std::u32string Pseudonymizer::_census_hash(const Key& key, std::string_view fam) {
  const char32_t x = _sig_of(key);
  const std::u32string folded = detail::_fold(key);
  const size_t n = folded.empty() ? key.size() : folded.size();
  const std::string name = "ch|" + to_utf8(std::u32string(1, x)) + "|" + std::string(fam) + "|" + std::to_string(n);
  const CensusPick* pick = _census_picks.find(name);
  if (!pick) {
    CensusPick made;
    if (fam != "gen")
      if (const detail::ByInitial* p = detail::_census().pool(fam))
        if (auto it = p->find(x); it != p->end() && it->second.size() >= CENSUS_FAMILY_MIN) made.base = &it->second;
    if (!made.base) {
      const detail::ByInitial& letters = detail::_census_letter();
      auto it = letters.find(x);
      // The last resort is the list for S, which must exist and hold names, since `at` divides by
      // the list's size.
      if (it == letters.end() || it->second.empty()) it = letters.find(U'S');
      made.base = &it->second;
    }
    // For length 6 this takes lengths 3 to 9, then 2 to 10. If both give too few, `places` stays
    // empty, which means the whole base list.
    for (size_t within : {3, 4}) {
      std::vector<uint32_t> near;
      for (size_t i = 0; i < made.base->size(); ++i) {
        const std::u32string& c = (*made.base)[i];
        if ((c.size() > n ? c.size() - n : n - c.size()) <= within) near.push_back(static_cast<uint32_t>(i));
      }
      if (near.size() >= CENSUS_MIN_POOL) {
        made.places = std::move(near);
        break;
      }
    }
    pick = &_census_picks.insert(name, std::move(made));
  }
  const size_t size = pick->places.empty() ? pick->base->size() : pick->places.size();
  auto at = [&](u128 h) -> const std::u32string& {
    const size_t i = static_cast<size_t>(h % size);
    return (*pick->base)[pick->places.empty() ? i : pick->places[i]];
  };
  const detail::KeySet& claimed = _static().claimed;
  // Each probe number gives a new draw, and the first name that is neither claimed nor in conflict
  // with the key wins. Nothing random enters, so a repeated call walks the same draws.
  for (int a = 0; a < 256; ++a) {
    const std::u32string& c = at(_h({tags::CENSUS_PROBE, key, a}));
    const Key k = casefold(c);
    if (!claimed.count(k) && !_conflict(key, k)) return c;
  }
  return at(_h({tags::CENSUS_PROBE, key}));
}

}  // namespace tw
