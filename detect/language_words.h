// A bounded table from words, as written, to what the language layer works
// out once per word (its tagger keys and scores, its part-of-speech facts):
// most words of a text recur, so each thread keeps one from text to text.
// One flat array of slots, probed with the word itself: a look-up neither
// allocates nor walks nodes, which matters at one look-up per token.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::lang {

template <class V>
class WordTable {
 public:
  // At most `limit` words are kept; the table never grows past them.
  explicit WordTable(size_t limit) : limit_(limit) {}

  size_t size() const { return values_.size(); }
  size_t limit() const { return limit_; }
  // Forgets every word (what it handed out is no longer valid).
  void clear() {
    values_.clear();
    keys_.clear();
    chars_.clear();
    std::fill(slots_.begin(), slots_.end(), Slot{});
  }

  // The hash the table files `word` under.
  static uint64_t hash(std::u32string_view word) {
    // Two characters a step: a look-up waits on this chain of multiplications.
    uint64_t h = 0xCBF29CE484222325ull ^ word.size();
    size_t i = 0;
    for (; i + 2 <= word.size(); i += 2) h = (h ^ (word[i] | uint64_t(word[i + 1]) << 32)) * 0x100000001B3ull;
    if (i < word.size()) h = (h ^ word[i]) * 0x100000001B3ull;
    return h ^ (h >> 29);
  }
  // Starts bringing the slot of a word whose hash is `h` into the cache,
  // for a look-up soon after: a caller with many words to look up asks
  // for all their slots first, so that the waits overlap.
  void prefetch(uint64_t h) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[h & mask_]);
  }

  // The value kept for `word`, or null; `h` is its hash.
  V* find(std::u32string_view word) { return find(word, hash(word)); }
  V* find(std::u32string_view word, uint64_t h) {
    if (slots_.empty()) return nullptr;
    const uint32_t tag = static_cast<uint32_t>(h >> 32);
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.index == EMPTY) return nullptr;
      if (s.tag == tag && same(key(s.index), word)) return &values_[s.index];
    }
  }

  // Keeps `value` for `word`, which the table does not hold, and returns it.
  // The table must hold fewer than `limit` words. What it returns stays
  // valid, and where it is, until clear(): the values never move.
  V& add(std::u32string_view word, V value) { return add(word, std::move(value), hash(word)); }
  V& add(std::u32string_view word, V value, uint64_t h) {
    if (slots_.empty()) {
      size_t cap = 16;
      while (cap < 2 * limit_) cap <<= 1;
      slots_.assign(cap, Slot{});
      mask_ = cap - 1;
      values_.reserve(limit_);
      keys_.reserve(limit_);
    }
    size_t i = h & mask_;
    while (slots_[i].index != EMPTY) i = (i + 1) & mask_;
    slots_[i] = {static_cast<uint32_t>(h >> 32), static_cast<uint32_t>(values_.size())};
    keys_.emplace_back(static_cast<uint32_t>(chars_.size()), static_cast<uint32_t>(word.size()));
    chars_.append(word);
    values_.push_back(std::move(value));
    return values_.back();
  }

 private:
  static constexpr uint32_t EMPTY = ~uint32_t(0);
  // Eight bytes, so that the slots of a large table still fit the cache.
  struct Slot {
    uint32_t tag = 0;        // the high half of the word's hash
    uint32_t index = EMPTY;  // in values_ and keys_
  };
  // Words are short: a loop of its own costs less than a call.
  static bool same(std::u32string_view a, std::u32string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  std::u32string_view key(uint32_t index) const {
    return {chars_.data() + keys_[index].first, keys_[index].second};
  }

  size_t limit_;
  size_t mask_ = 0;
  std::vector<Slot> slots_;                          // twice the limit at least: probes stay short
  std::vector<V> values_;                            // in the order the words came
  std::vector<std::pair<uint32_t, uint32_t>> keys_;  // each word's place in chars_
  std::u32string chars_;                             // the words, one after another
};

}  // namespace tw::lang
