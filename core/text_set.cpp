// The flat, linearly probed index behind the fixed sets and maps. It is
// filled once, at most half full, so a probe meets few occupied slots.
#include "core/text_set.h"

#include <cstring>
#include <stdexcept>

namespace tw {

uint64_t text_hash(std::u32string_view s) {
  constexpr uint64_t K = 0x9E3779B97F4A7C15ull;
  uint64_t h = s.size() * K;
  size_t i = 0;
  for (; i + 2 <= s.size(); i += 2) {
    uint64_t pair = static_cast<uint64_t>(s[i]) | (static_cast<uint64_t>(s[i + 1]) << 32);
    h = (h ^ pair) * K;
    h ^= h >> 29;
  }
  if (i < s.size()) h = (h ^ s[i]) * K;
  // Final avalanche (the 64-bit finaliser of MurmurHash3).
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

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

size_t FixedTextIndex::slot_of(std::u32string_view w) const {
  if (slots_.empty()) return NONE;
  const uint64_t h = text_hash(w);
  const uint32_t tag = static_cast<uint32_t>(h >> 32);
  for (size_t i = h & mask_;; i = (i + 1) & mask_) {
    const Slot& s = slots_[i];
    if (!s.data) return NONE;
    if (s.tag == tag && s.size == w.size() && std::memcmp(s.data, w.data(), w.size() * sizeof(char32_t)) == 0)
      return i;
  }
}

}  // namespace tw
