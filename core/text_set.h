// Sets and maps of code-point strings that are built once and then only
// asked, millions of times: the reference word lists. A look-up hashes the
// view it is given and probes one flat array whose slots keep each key's
// hash and characters' address, so a word that is not there usually costs
// one slot read, and one that is costs one more read of its characters.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/text.h"

namespace tw {

// The final avalanche of a 64-bit hash (MurmurHash3's finaliser): every
// input bit reaches every output bit, so low bits can pick a slot.
inline uint64_t hash_avalanche(uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

// The hash of a code-point string used by the fixed sets: mixes two code
// points a step and avalanches at the end, so that the low bits pick a slot
// and the high bits tell keys apart. Inline, as every look-up asks it.
inline uint64_t text_hash(std::u32string_view s) {
  constexpr uint64_t K = 0x9E3779B97F4A7C15ull;
  uint64_t h = s.size() * K;
  size_t i = 0;
  for (; i + 2 <= s.size(); i += 2) {
    uint64_t pair = static_cast<uint64_t>(s[i]) | (static_cast<uint64_t>(s[i + 1]) << 32);
    h = (h ^ pair) * K;
    h ^= h >> 29;
  }
  if (i < s.size()) h = (h ^ s[i]) * K;
  return hash_avalanche(h);
}

// The position of each key in a list of distinct keys. Keys keep the order
// they were given in; the index answers with that position.
class FixedTextIndex {
 public:
  FixedTextIndex() = default;
  // Keys must be distinct; the order is kept.
  explicit FixedTextIndex(std::vector<std::u32string> keys);
  FixedTextIndex(const FixedTextIndex& other) : FixedTextIndex(other.keys_) {}
  FixedTextIndex(FixedTextIndex&&) noexcept = default;
  FixedTextIndex& operator=(FixedTextIndex other) noexcept {
    keys_ = std::move(other.keys_);
    slots_ = std::move(other.slots_);
    where_ = std::move(other.where_);
    mask_ = other.mask_;
    return *this;
  }

  bool contains(std::u32string_view w) const { return slot_of(w) != NONE; }
  // The position of w among the keys, or -1.
  int64_t position(std::u32string_view w) const {
    size_t i = slot_of(w);
    return i == NONE ? -1 : static_cast<int64_t>(where_[i]);
  }
  const std::vector<std::u32string>& keys() const { return keys_; }

 private:
  // A slot points at its key's characters (stable: the keys never change
  // after the build, and a moved vector keeps its elements in place).
  struct Slot {
    const char32_t* data = nullptr;
    uint32_t size = 0;
    uint32_t tag = 0;  // the high half of the key's hash
  };
  static constexpr size_t NONE = SIZE_MAX;
  // Words are short: a loop beats a call to memcmp.
  static bool same_text(const char32_t* key, std::u32string_view w) {
    for (size_t k = 0; k < w.size(); ++k)
      if (key[k] != w[k]) return false;
    return true;
  }
  size_t slot_of(std::u32string_view w) const {
    if (slots_.empty()) return NONE;
    const uint64_t h = text_hash(w);
    const uint32_t tag = static_cast<uint32_t>(h >> 32);
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (!s.data) return NONE;
      if (s.tag == tag && s.size == w.size() && same_text(s.data, w)) return i;
    }
  }

  std::vector<std::u32string> keys_;
  std::vector<Slot> slots_;
  std::vector<uint32_t> where_;  // slot -> position of its key (read only on a hit)
  uint64_t mask_ = 0;
};

// A read-only set of code-point strings asked with a view. Iterating it
// gives the keys in the order they were given; built from a TextSet, that is
// the TextSet's own order, so whatever walks the set sees what it saw before.
class FixedTextSet {
 public:
  using value_type = std::u32string;
  using const_iterator = std::vector<std::u32string>::const_iterator;
  using iterator = const_iterator;

  FixedTextSet() = default;
  explicit FixedTextSet(const TextSet& set) : index_(std::vector<std::u32string>(set.begin(), set.end())) {}
  // The words in the order a TextSet of them would give.
  FixedTextSet(std::initializer_list<std::u32string> words) : FixedTextSet(TextSet(words)) {}

  bool contains(std::u32string_view w) const { return index_.contains(w); }
  size_t count(std::u32string_view w) const { return contains(w) ? 1 : 0; }
  size_t size() const { return index_.keys().size(); }
  bool empty() const { return index_.keys().empty(); }
  const_iterator begin() const { return index_.keys().begin(); }
  const_iterator end() const { return index_.keys().end(); }

 private:
  FixedTextIndex index_;
};

// A read-only map from code-point strings to values, asked with a view.
template <class V>
class FixedTextMap {
 public:
  FixedTextMap() = default;
  // Pairs with repeated keys keep the first pair's value.
  explicit FixedTextMap(const std::vector<std::pair<std::u32string, V>>& pairs) {
    // The repeats are found first, with views, and the keys copied after: a
    // copy made between short-lived allocations would leave the heap full
    // of small holes, which slows every later allocation of the process.
    std::vector<bool> first(pairs.size());
    {
      std::unordered_set<std::u32string_view> seen;
      seen.reserve(pairs.size());
      for (size_t i = 0; i < pairs.size(); ++i) first[i] = seen.insert(pairs[i].first).second;
    }
    std::vector<std::u32string> keys;
    for (size_t i = 0; i < pairs.size(); ++i) {
      if (!first[i]) continue;
      keys.push_back(pairs[i].first);
      values_.push_back(pairs[i].second);
    }
    index_ = FixedTextIndex(std::move(keys));
  }

  // Distinct keys with the value of each, in the same order.
  FixedTextMap(std::vector<std::u32string> keys, std::vector<V> values)
      : index_(std::move(keys)), values_(std::move(values)) {}

  // The value stored under w, or nullptr.
  const V* find(std::u32string_view w) const {
    int64_t p = index_.position(w);
    return p < 0 ? nullptr : &values_[static_cast<size_t>(p)];
  }
  bool contains(std::u32string_view w) const { return index_.contains(w); }
  size_t count(std::u32string_view w) const { return contains(w) ? 1 : 0; }
  size_t size() const { return values_.size(); }

 private:
  FixedTextIndex index_;
  std::vector<V> values_;
};

}  // namespace tw
