// Distinct values kept once and named by a small number: memos and result
// tables that hold the same stand-ins and entity types many times keep
// their numbers instead.
//
// A table of distinct people interns hundreds of thousands of stand-ins, so
// the values are packed one after another in a single buffer (code points
// past U+007F in a few bytes each, any value of the character type kept as
// it was) and found again through one open-addressed table of numbers: some
// 40 bytes a short stand-in, where a hash map of strings took about 200.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// Code points packed seven bits a byte, the high bit set on every byte but
// a character's last: ASCII takes one byte, every Latin letter two, and any
// 32-bit value (a lone surrogate, a marker of a stray byte) comes back as it
// was.
inline void pack_code_points(std::u32string_view s, std::string& out) {
  for (char32_t c : s) {
    uint32_t v = c;
    for (; v >= 0x80; v >>= 7) out.push_back(static_cast<char>(0x80 | (v & 0x7F)));
    out.push_back(static_cast<char>(v));
  }
}
inline void unpack_code_points(std::string_view bytes, std::u32string& out) {
  uint32_t v = 0;
  int shift = 0;
  for (char b : bytes) {
    auto u = static_cast<unsigned char>(b);
    v |= static_cast<uint32_t>(u & 0x7F) << shift;
    if (u & 0x80) {
      shift += 7;
      continue;
    }
    out.push_back(static_cast<char32_t>(v));
    v = 0;
    shift = 0;
  }
}

template <class T>
class Interned {
  using Char = typename T::value_type;

 public:
  uint32_t id(const T& value) {
    scratch_.clear();
    pack(value, scratch_);
    if ((ends_.size() + 1) * 2 > slots_.size()) grow();
    const uint64_t h = hash(scratch_);
    for (size_t s = h & (slots_.size() - 1);; s = (s + 1) & (slots_.size() - 1)) {
      if (slots_[s] == 0) {
        bytes_ += scratch_;
        ends_.push_back(bytes_.size());
        slots_[s] = static_cast<uint32_t>(ends_.size());
        return slots_[s] - 1;
      }
      if (packed(slots_[s] - 1) == scratch_) return slots_[s] - 1;
    }
  }
  // The number of `value`, none when it has none. A short value is packed
  // on the stack: a big table's sweep asks for values by the million, and a
  // string of its own for each was most of the cost of asking.
  std::optional<uint32_t> find(std::basic_string_view<Char> value) const {
    if (slots_.empty()) return std::nullopt;
    constexpr size_t MOST = sizeof(Char) == 1 ? 1 : 5;  // bytes one character packs into
    char stack[512];
    std::string heap;
    std::string_view bytes;
    if (value.size() * MOST <= sizeof stack) {
      bytes = std::string_view(stack, pack_into(value, stack));
    } else {
      pack(value, heap);
      bytes = heap;
    }
    for (size_t s = hash(bytes) & (slots_.size() - 1); slots_[s]; s = (s + 1) & (slots_.size() - 1))
      if (packed(slots_[s] - 1) == bytes) return slots_[s] - 1;
    return std::nullopt;
  }
  // Whether number `id` is `value`, read in place.
  bool is(uint32_t id, std::basic_string_view<Char> value) const {
    std::string_view bytes = packed(id);
    if constexpr (sizeof(Char) == 1) {
      return bytes == std::string_view(reinterpret_cast<const char*>(value.data()), value.size());
    } else {
      size_t at = 0;
      for (Char c : value) {
        uint32_t v = 0;
        int shift = 0;
        for (;; shift += 7) {
          if (at == bytes.size()) return false;
          auto u = static_cast<unsigned char>(bytes[at++]);
          v |= static_cast<uint32_t>(u & 0x7F) << shift;
          if (!(u & 0x80)) break;
        }
        if (v != static_cast<uint32_t>(c)) return false;
      }
      return at == bytes.size();
    }
  }
  T at(uint32_t id) const {
    T out;
    unpack(packed(id), out);
    return out;
  }
  size_t size() const { return ends_.size(); }
  void clear() {
    std::string().swap(bytes_);
    std::vector<size_t>().swap(ends_);
    std::vector<uint32_t>().swap(slots_);
  }

 private:
  static void pack(std::basic_string_view<Char> value, std::string& out) {
    if constexpr (sizeof(Char) == 1) out.append(reinterpret_cast<const char*>(value.data()), value.size());
    else pack_code_points(value, out);
  }
  // As pack, into `out`, which has room for the packed bytes; their count.
  static size_t pack_into(std::basic_string_view<Char> value, char* out) {
    if constexpr (sizeof(Char) == 1) {
      std::copy(value.begin(), value.end(), out);
      return value.size();
    } else {
      size_t n = 0;
      for (Char c : value) {
        uint32_t v = static_cast<uint32_t>(c);
        for (; v >= 0x80; v >>= 7) out[n++] = static_cast<char>(0x80 | (v & 0x7F));
        out[n++] = static_cast<char>(v);
      }
      return n;
    }
  }
  static void unpack(std::string_view bytes, T& out) {
    if constexpr (sizeof(Char) == 1) out.assign(reinterpret_cast<const Char*>(bytes.data()), bytes.size());
    else unpack_code_points(bytes, out);
  }
  static uint64_t hash(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }
  std::string_view packed(uint32_t id) const {
    size_t from = id == 0 ? 0 : ends_[id - 1];
    return std::string_view(bytes_).substr(from, ends_[id] - from);
  }
  void grow() {
    std::vector<uint32_t> slots(slots_.empty() ? 16 : slots_.size() * 2, 0);
    for (uint32_t id = 0; id < ends_.size(); ++id)
      for (size_t s = hash(packed(id)) & (slots.size() - 1);; s = (s + 1) & (slots.size() - 1))
        if (slots[s] == 0) {
          slots[s] = id + 1;
          break;
        }
    slots_.swap(slots);
  }

  std::string bytes_;         // every value packed, in order of their numbers
  std::vector<size_t> ends_;  // by number, the end of its bytes
  std::vector<uint32_t> slots_;  // number + 1 by hash of the bytes, 0 when free
  std::string scratch_;
};

}  // namespace tw

namespace tw {

// A map of byte strings packed as `Interned` packs its values: each key and
// its value one after the other in one buffer, found through one
// open-addressed table, about 24 bytes a pair beside their texts, where a
// hash map of strings takes some 100. The first value a key gets stays.
class PackedMap {
 public:
  std::optional<std::string_view> find(std::string_view key) const {
    if (slots_.empty()) return std::nullopt;
    for (size_t s = hash(key) & (slots_.size() - 1); slots_[s]; s = (s + 1) & (slots_.size() - 1))
      if (key_of(slots_[s] - 1) == key) return value_of(slots_[s] - 1);
    return std::nullopt;
  }
  // False when the key was there already.
  bool insert(std::string_view key, std::string_view value) {
    if (find(key)) return false;
    if ((starts_.size() + 1) * 2 > slots_.size()) grow();
    starts_.push_back({bytes_.size(), key.size()});
    bytes_.append(key);
    bytes_.append(value);
    size_t s = hash(key) & (slots_.size() - 1);
    while (slots_[s]) s = (s + 1) & (slots_.size() - 1);
    slots_[s] = static_cast<uint32_t>(starts_.size());
    return true;
  }
  size_t size() const { return starts_.size(); }

 private:
  struct Start {
    size_t at, key_size;
  };
  static uint64_t hash(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }
  std::string_view key_of(size_t n) const { return std::string_view(bytes_).substr(starts_[n].at, starts_[n].key_size); }
  std::string_view value_of(size_t n) const {
    size_t from = starts_[n].at + starts_[n].key_size;
    size_t to = n + 1 < starts_.size() ? starts_[n + 1].at : bytes_.size();
    return std::string_view(bytes_).substr(from, to - from);
  }
  void grow() {
    std::vector<uint32_t> slots(slots_.empty() ? 16 : slots_.size() * 2, 0);
    for (size_t n = 0; n < starts_.size(); ++n) {
      size_t s = hash(key_of(n)) & (slots.size() - 1);
      while (slots[s]) s = (s + 1) & (slots.size() - 1);
      slots[s] = static_cast<uint32_t>(n + 1);
    }
    slots_.swap(slots);
  }

  std::string bytes_;            // key, then value, of every pair in order
  std::vector<Start> starts_;    // per pair, where its key starts and its size; its value ends where the next starts
  std::vector<uint32_t> slots_;  // pair + 1 by hash of its key; 0 when free
};

}  // namespace tw
