// Caches of the stand-in maker that every file thread reads at once. Each
// entry is a pure function of the key and its lookup key, so two threads that
// fill one entry at the same time make the same value and either copy serves:
// the locks here only keep the containers whole, they never order the work.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

namespace tw::detail {

// A map that only grows: lookups share its lock, an insertion holds it alone
// for the insertion only. Entries are never moved or removed (node-based
// maps), so a reference handed out stays valid as long as the cache lives.
template <class Map>
class GrowOnlyMap {
 public:
  using Key = typename Map::key_type;
  using Value = typename Map::mapped_type;

  const Value* find(const Key& key) const {
    std::shared_lock guard(mutex_);
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : &it->second;
  }
  // When another thread inserted the key first, its entry stays and is returned.
  const Value& insert(Key key, Value value) {
    std::unique_lock guard(mutex_);
    return map_.try_emplace(std::move(key), std::move(value)).first->second;
  }
  size_t size() const {
    std::shared_lock guard(mutex_);
    return map_.size();
  }

 private:
  mutable std::shared_mutex mutex_;
  Map map_;
};

// A value built once and then only read: readers that find it ready take no
// lock at all. The caller builds under a lock of its own and calls set once.
template <class T>
class BuiltOnce {
 public:
  const T* get() const { return ready_.load(std::memory_order_acquire); }
  const T& set(T value) {
    value_.emplace(std::move(value));
    ready_.store(&*value_, std::memory_order_release);
    return *value_;
  }

 private:
  std::optional<T> value_;
  std::atomic<const T*> ready_{nullptr};
};

// A memo of answers that follow the input rather than the tables, split into
// shards by hash so that threads looking up different entries seldom meet.
// Past its bound it starts afresh: every entry can be made again with the
// same answer. Answers are copied out, since a clear may drop them at once.
template <class K, class V, class Hash = std::hash<K>>
class ShardedMemo {
 public:
  explicit ShardedMemo(size_t max_entries) : max_(max_entries) {}

  std::optional<V> find(const K& key) const {
    const Shard& s = shard(key);
    std::shared_lock guard(s.mutex);
    auto it = s.map.find(key);
    if (it == s.map.end()) return std::nullopt;
    return it->second;
  }
  void insert(const K& key, V value) {
    if (size_.load(std::memory_order_relaxed) > max_) clear();
    Shard& s = shard(key);
    std::unique_lock guard(s.mutex);
    if (s.map.try_emplace(key, std::move(value)).second) size_.fetch_add(1, std::memory_order_relaxed);
  }
  size_t size() const { return size_.load(); }

 private:
  static constexpr size_t SHARDS = 32;
  // One cache line per shard's lock, so that threads on different shards do
  // not bounce one line between their cores.
  struct alignas(64) Shard {
    mutable std::shared_mutex mutex;
    std::unordered_map<K, V, Hash> map;
  };

  Shard& shard(const K& key) { return shards_[Hash{}(key) % SHARDS]; }
  const Shard& shard(const K& key) const { return shards_[Hash{}(key) % SHARDS]; }
  void clear() {
    for (Shard& s : shards_) {
      std::unique_lock guard(s.mutex);
      size_.fetch_sub(s.map.size(), std::memory_order_relaxed);
      std::unordered_map<K, V, Hash>().swap(s.map);
    }
  }

  size_t max_;
  std::atomic<size_t> size_{0};
  std::array<Shard, SHARDS> shards_;
};

}  // namespace tw::detail
