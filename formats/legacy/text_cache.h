// A map from texts to values that lives for one file's reading: the per-file
// context keeps every text it detected here, each paragraph alone and behind
// the lines before it. A file of many thousand paragraphs must not cost a
// heap node and a four-byte-a-character key for each: the texts are copied
// into large shared blocks, one byte a character when every character fits
// in one, the values into chunks, and the table is one flat array of slots,
// so the whole map is freed with a few calls at the end of the file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text_set.h"

namespace tw::legacy {

template <class Value>
class TextCache {
 public:
  // A text with its hash, for a look-up followed by an insertion.
  struct Key {
    explicit Key(std::u32string_view t) : text(t), hash(text_hash(t)) {}
    std::u32string_view text;
    uint64_t hash;
  };

  // The value of `text`, or none. A value's address holds for the life of
  // the map.
  Value* find(const Key& key) { return find(key.text, key.hash); }
  Value* find(std::u32string_view text) { return find(Key(text)); }
  const Value* find(std::u32string_view text) const { return const_cast<TextCache*>(this)->find(Key(text)); }
  bool contains(std::u32string_view text) const { return find(text) != nullptr; }
  size_t size() const { return count_; }

  // The value of the text: the one held already, else `value`, inserted.
  Value& emplace(const Key& key, Value value) {
    if (Value* held = find(key)) return *held;
    return insert(key.text, key.hash, std::move(value));
  }
  Value& emplace(std::u32string_view text, Value value) { return emplace(Key(text), std::move(value)); }
  // Sets the value of `text`, replacing any held one.
  void assign(std::u32string_view text, Value value) {
    Key key(text);
    if (Value* held = find(key)) *held = std::move(value);
    else insert(key.text, key.hash, std::move(value));
  }

 private:
  struct Entry {
    uint64_t hash = 0;
    const void* chars = nullptr;  // in a text block: bytes, or code points when wide
    size_t size = 0;
    bool wide = false;
    Value value{};
  };
  static constexpr size_t ENTRY_CHUNK = 1024;
  static constexpr size_t TEXT_BLOCK = size_t(1) << 20;

  Entry& entry(uint32_t k) { return chunks_[k / ENTRY_CHUNK][k % ENTRY_CHUNK]; }

  static bool same(const Entry& e, std::u32string_view text) {
    if (e.size != text.size()) return false;
    if (e.wide) return std::memcmp(e.chars, text.data(), text.size() * sizeof(char32_t)) == 0;
    const auto* bytes = static_cast<const unsigned char*>(e.chars);
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] != bytes[i]) return false;
    return true;
  }

  // A slot holds the entry's number + 1 (0 is empty) in its low half and
  // the high half of its hash in the other, so a probe passes other texts
  // without reading their entries.
  static uint64_t slot_of(uint64_t hash, uint32_t k) { return (hash & 0xFFFFFFFF00000000ull) | (k + 1); }

  Value* find(std::u32string_view text, uint64_t hash) {
    if (slots_.empty()) return nullptr;
    size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      uint64_t slot = slots_[at];
      if (slot == 0) return nullptr;
      if ((slot ^ hash) >> 32) continue;
      Entry& e = entry(static_cast<uint32_t>(slot) - 1);
      if (e.hash == hash && same(e, text)) return &e.value;
    }
  }

  // Room for `bytes` bytes aligned to `align` in the current block, or a
  // new one.
  void* room(size_t bytes, size_t align) {
    size_t at = (used_ + align - 1) / align * align;
    if (blocks_.empty() || at + bytes > block_size_) {
      // Blocks grow from small, as most files hold little text.
      block_size_ = std::max(std::min(TEXT_BLOCK, std::max<size_t>(16384, block_size_ * 2)), bytes);
      blocks_.push_back(std::make_unique_for_overwrite<unsigned char[]>(block_size_));
      at = 0;
    }
    used_ = at + bytes;
    return blocks_.back().get() + at;
  }

  Value& insert(std::u32string_view text, uint64_t hash, Value value) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    uint32_t k = static_cast<uint32_t>(count_);
    if (k % ENTRY_CHUNK == 0) chunks_.push_back(std::make_unique<Entry[]>(ENTRY_CHUNK));
    Entry& e = entry(k);
    e.hash = hash;
    e.size = text.size();
    e.wide = std::any_of(text.begin(), text.end(), [](char32_t c) { return c > 0xFF; });
    if (e.wide) {
      void* to = room(text.size() * sizeof(char32_t), alignof(char32_t));
      std::memcpy(to, text.data(), text.size() * sizeof(char32_t));
      e.chars = to;
    } else {
      auto* to = static_cast<unsigned char*>(room(text.size(), 1));
      for (size_t i = 0; i < text.size(); ++i) to[i] = static_cast<unsigned char>(text[i]);
      e.chars = to;
    }
    e.value = std::move(value);
    place(hash, slot_of(hash, k));
    ++count_;
    return e.value;
  }

  void place(uint64_t hash, uint64_t slot_value) {
    size_t mask = slots_.size() - 1;
    size_t at = hash & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = slot_value;
  }

  void grow() {
    std::vector<uint64_t> old = std::move(slots_);
    slots_.assign(std::max<size_t>(64, old.size() * 2), 0);
    for (uint64_t slot : old)
      if (slot != 0) place(entry(static_cast<uint32_t>(slot) - 1).hash, slot);
  }

  std::vector<uint64_t> slots_;
  std::vector<std::unique_ptr<Entry[]>> chunks_;
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  size_t block_size_ = 0, used_ = 0, count_ = 0;
};

}  // namespace tw::legacy
