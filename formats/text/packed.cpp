// Packed text: UTF-8 bit layout for every code point, written in blocks.
#include "formats/text/packed.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "core/text.h"

namespace tw::detail {

void pack_append(std::string& out, std::u32string_view s) {
  for (char32_t c : s) append_utf8(out, c);
}

size_t packed_size(std::u32string_view s) {
  size_t n = 0;
  // These limits must agree with the lengths append_utf8 writes.
  for (char32_t c : s) n += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  return n;
}

size_t unpacked_size(std::string_view s) {
  size_t n = 0;
  // Continuation bytes look like 10xxxxxx, so counting the others gives one per code point.
  for (unsigned char b : s) n += (b & 0xC0) != 0x80;
  return n;
}

void unpack_append(std::u32string& out, std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    // The lead byte alone sets the length, so s must hold whole sequences: E2 82 AC is three bytes
    // and gives 0x20AC.
    size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    for (size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += c;
    i += len;
  }
}

void release_free_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

void PackedOut::append(std::u32string_view s) {
  // Fullness is tested before the append, so a piece stays whole in one block and no code point is
  // split.
  if (blocks_.empty() || blocks_.back().size() >= BLOCK_BYTES) {
    blocks_.emplace_back();
    blocks_.back().reserve(BLOCK_BYTES + BLOCK_BYTES / 4);
  }
  pack_append(blocks_.back(), s);
}

std::u32string PackedOut::unpack() {
  size_t n = 0;
  for (const std::string& b : blocks_) n += unpacked_size(b);
  std::u32string out;
  out.reserve(n);
  for (std::string& b : blocks_) {
    unpack_append(out, b);
    // Swapping with an empty string releases the block's capacity, which clear() could keep.
    std::string().swap(b);
  }
  blocks_.clear();
  return out;
}

}  // namespace tw::detail
