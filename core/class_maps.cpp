// Class maps: the finished keyed map of one name class for one purpose, kept
// for the life of the stand-in maker. People get the class's person map;
// street words get a keyed derangement within the class and length bucket.
#include <algorithm>

#include "core/name_fold.h"
#include "core/pseudonymizer.h"
#include "core/tags.h"
#include "core/text.h"

namespace tw {

using detail::_conflict;
using detail::Key;
using detail::Names;

// Looks the map up twice: the second look-up, under the lock, finds a map that another thread
// stored while this one waited, so a finished map is not built again. A class without members gets
// an empty map, which is stored like any other.
const Pseudonymizer::NameMap& Pseudonymizer::_class_map(std::string_view cid, std::string_view purpose) {
  const std::pair<std::string, std::string> ck{std::string(cid), std::string(purpose)};
  if (const NameMap* hit = _class_maps.find(ck)) return *hit;
  std::lock_guard<std::recursive_mutex> g(_lock);
  if (const NameMap* hit = _class_maps.find(ck)) return *hit;
  if (purpose == "p") return _class_maps.insert(ck, _person_map(cid));

  const Names* mp = detail::_lex().members(cid);
  NameMap map;
  if (!mp) return _class_maps.insert(ck, std::move(map));
  const Names& members = *mp;
  std::vector<Key> keys;
  for (const std::u32string& sp : members) keys.push_back(casefold(sp));

  // Groups by length bucket; "*" collects what no other group could derange.
  std::map<std::string, std::vector<size_t>> groups;
  // The groups hold positions in `members`, not words, so a word can move between groups without
  // being copied.
  for (size_t i = 0; i < keys.size(); ++i) groups[detail::_len_bucket(keys[i])].push_back(i);
  std::vector<std::string> small;
  for (const auto& [b, g] : groups)
    if (g.size() < 8) small.push_back(b);
  // Folds each bucket of fewer than eight words into the numerically nearest one while another is
  // left. The list of small buckets is fixed beforehand: with 3 words in "2", 5 in "3" and 20 in
  // "4", "2" joins "3", and "3" then still moves on into "4".
  for (const std::string& b : small) {
    if (groups.size() < 2) break;
    std::vector<size_t> moving = std::move(groups[b]);
    groups.erase(b);
    const std::string* nearest = nullptr;
    int best = 0;
    for (const auto& [o, g] : groups) {
      // Bucket names must be numbers here, as std::stoi throws on others; "*" may therefore only
      // be added after this loop.
      const int d = std::abs(std::stoi(o) - std::stoi(b));
      if (!nearest || d < best) nearest = &o, best = d;
    }
    std::vector<size_t>& into = groups[*nearest];
    into.insert(into.end(), moving.begin(), moving.end());
  }
  // Needs a group besides "*", which both callers check by size; without one, `largest` would stay
  // empty and name a new group.
  auto merge_star_into_largest = [&] {
    std::vector<size_t> star = std::move(groups["*"]);
    groups.erase("*");
    std::string largest;
    for (const auto& [name, g] : groups)
      if (largest.empty() || g.size() > groups[largest].size()) largest = name;
    std::vector<size_t>& into = groups[largest];
    into.insert(into.end(), star.begin(), star.end());
    std::sort(into.begin(), into.end());
  };

  // Purpose and class enter the hash, so the same words are ordered separately for each purpose
  // and class.
  const std::string salt = std::string(purpose) + "|" + std::string(cid);
  // Each round rebuilds the whole map, then regroups the words that found no fitting partner.
  // After four rounds the last map is stored as it stands.
  for (int round = 0; round < 4; ++round) {
    map.clear();
    std::map<std::string, std::vector<size_t>> stuck;  // group -> stuck member positions
    for (const auto& [name, g] : groups) {  // "*" sorts before every bucket digit
      Derangement d = _derange(keys, g, salt);
      // `targets` index into `order`, not into `members`: with order 5, 2, 9 and targets 1, 2, 0,
      // word 5 gets 2, 2 gets 9 and 9 gets 5.
      for (size_t j = 0; j < d.order.size(); ++j) map[keys[d.order[j]]] = members[d.order[d.targets[j]]];
      for (size_t j : d.stuck) stuck[name].push_back(d.order[j]);
    }
    if (stuck.empty()) break;
    // Words stuck in "*" itself need other partners, so the group joins the largest one before the
    // next round.
    if (stuck.count("*") && groups.size() > 1) {
      merge_star_into_largest();
      continue;
    }
    std::vector<size_t> loose;
    for (auto& [name, s] : stuck) {
      if (name == "*") continue;
      std::erase_if(groups[name], [&](size_t i) { return std::find(s.begin(), s.end(), i) != s.end(); });
      loose.insert(loose.end(), s.begin(), s.end());
    }
    // A group left with one word could only map it to itself, so that word goes to "*" as well.
    for (auto it = groups.begin(); it != groups.end();) {
      if (it->first != "*" && it->second.size() < 2) {
        loose.insert(loose.end(), it->second.begin(), it->second.end());
        it = groups.erase(it);
      } else {
        ++it;
      }
    }
    std::vector<size_t>& star = groups["*"];
    star.insert(star.end(), loose.begin(), loose.end());
    std::sort(star.begin(), star.end());
    star.erase(std::unique(star.begin(), star.end()), star.end());
    if (star.size() < 2 && groups.size() > 1) merge_star_into_largest();
  }
  return _class_maps.insert(ck, std::move(map));
}

// Ranks the group by keyed hash, gives each word the next one in that order, then repairs
// conflicting pairs by swapping targets. Swaps keep the targets a permutation, so no word is
// handed out twice. `stuck` holds places in `order`, which the caller must translate.
Pseudonymizer::Derangement Pseudonymizer::_derange(const std::vector<Key>& keys, const std::vector<size_t>& group, std::string_view salt) {
  Derangement d;
  std::vector<std::pair<u128, size_t>> ranked;
  for (size_t i : group) ranked.emplace_back(_h({tags::DERANGE, salt, keys[i]}), i);
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& p, const auto& q) { return p.first < q.first; });
  const size_t n = ranked.size();
  for (const auto& [h, i] : ranked) d.order.push_back(i);
  for (size_t j = 0; j < n; ++j) d.targets.push_back((j + 1) % n);
  auto bad = [&](size_t j, size_t t) { return _conflict(keys[d.order[j]], keys[d.order[t]]); };
  // A later pass can succeed where an earlier one failed, because other swaps have changed the
  // targets on offer.
  for (int pass = 0; pass < 3; ++pass) {
    d.stuck.clear();
    for (size_t j = 0; j < n; ++j) {
      if (!bad(j, d.targets[j])) continue;
      bool swapped = false;
      for (size_t step = 1; step < n && !swapped; ++step) {
        const size_t k = (j + step) % n;
        // Both words must accept their new targets, so a swap never spoils a pair that was good.
        // With targets 1, 2, 3, 0 and a conflict at 0, a swap with 2 gives 3, 2, 1, 0.
        if (bad(j, d.targets[k]) || bad(k, d.targets[j])) continue;
        std::swap(d.targets[j], d.targets[k]);
        swapped = true;
      }
      if (!swapped) d.stuck.push_back(j);
    }
    if (d.stuck.empty()) break;
  }
  return d;
}

}  // namespace tw
