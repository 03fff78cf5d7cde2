// The flat, linearly probed index behind the fixed sets and maps. It is
// filled once, at most half full, so a probe meets few occupied slots.
#include "core/text_set.h"

#include <cstring>
#include <stdexcept>

namespace tw {

FixedTextIndex::FixedTextIndex(std::vector<std::u32string> keys) : keys_(std::move(keys)) {
  size_t want = 16;
  while (want < 2 * keys_.size()) want *= 2;
  if (keys_.size() > UINT32_MAX / 4) throw std::length_error("fixed text index too large");
  slots_.assign(want, Slot{});
  where_.assign(want, 0);
  mask_ = want - 1;
  for (const std::u32string& k : keys_) {
    uint64_t h = text_hash(k);
    size_t i = h & mask_;
    while (slots_[i].data) {
      if (slots_[i].size == k.size() && std::memcmp(slots_[i].data, k.data(), k.size() * sizeof(char32_t)) == 0)
        throw std::logic_error("fixed text index given a key twice");
      i = (i + 1) & mask_;
    }
    slots_[i] = Slot{k.data(), static_cast<uint32_t>(k.size()), static_cast<uint32_t>(h >> 32)};
    where_[i] = static_cast<uint32_t>(&k - keys_.data());
  }
}


}  // namespace tw
