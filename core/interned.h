// Distinct values kept once and named by a small number: memos and result
// tables that hold the same stand-ins and entity types many times keep
// their numbers instead.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tw {

template <class T>
class Interned {
 public:
  uint32_t id(const T& value) {
    auto [it, fresh] = ids_.try_emplace(value, static_cast<uint32_t>(values_.size()));
    if (fresh) values_.push_back(&it->first);
    return it->second;
  }
  const T& at(uint32_t id) const { return *values_[id]; }
  void clear() {
    std::unordered_map<T, uint32_t>().swap(ids_);
    std::vector<const T*>().swap(values_);
  }

 private:
  std::unordered_map<T, uint32_t> ids_;
  std::vector<const T*> values_;  // keys of ids_, by id; map nodes never move
};

}  // namespace tw
