// Reads the embedded word-vector table (made at build time by
// tools/gen_vectors.py) and answers the vocabulary and name-direction tests.
#include "detect/vectors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "core/text.h"

// Checks and maps the linked-in table on the first call of vector_table, then answers from it: a
// word is lowered, hashed and probed in the index to give a row, and the row's bytes times its
// scale give the vector. The pointers lead into the program image; the hash index is built in
// memory. A row of -1 means an unknown word and must be ruled out before the row is read, as
// unit_vector does.
extern "C" const char tw_vectors_data[];
extern "C" const char tw_vectors_end[];

namespace tw::lang {
namespace {

// 64-bit FNV-1a of a word's UTF-8 bytes, its high bits folded down.
size_t word_hash(std::string_view w) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : w) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return static_cast<size_t>(h ^ (h >> 32));
}

}  // namespace

const VectorTable& vector_table() {
  static const VectorTable table = [] {
    VectorTable t;
    const char* p = tw_vectors_data;
    size_t size = static_cast<size_t>(tw_vectors_end - tw_vectors_data);
    // The eight bytes compared include the literal's closing zero; the size test comes first so
    // that the 16-byte header can be read.
    if (size < 16 || std::memcmp(p, "TWVEC01", 8) != 0) throw std::runtime_error("word-vector table is damaged");
    uint32_t n, dim;
    std::memcpy(&n, p + 8, 4);
    std::memcpy(&dim, p + 12, 4);
    if (dim != VECTOR_DIM) throw std::runtime_error("word-vector table has the wrong dimension");
    size_t off = 16;
    t.n_ = n;
    t.dim_ = dim;
    t.scale_ = reinterpret_cast<const float*>(p + off);
    off += 4ull * n;
    t.rows_ = reinterpret_cast<const signed char*>(p + off);
    off += size_t(n) * dim;
    // The rows take n * 100 bytes, a multiple of 4, so the offsets keep the alignment of the
    // table's start.
    t.offsets_ = reinterpret_cast<const uint32_t*>(p + off);
    off += 4ull * (n + 1);
    off += 4ull * n;  // the rows in word order, for a binary search: the hash index below replaces it
    t.blob_ = p + off;
    // The last of the n + 1 offsets is the length of the word text, so the sections must add up to
    // the size exactly.
    if (off + t.offsets_[n] != size) throw std::runtime_error("word-vector table is damaged");
    // A power of two lets the mask replace a modulo. Ten words ask for 17 slots and get 32; the
    // empty slots left over are what ends the probing in find.
    size_t cap = 1;
    while (cap < n + n / 2 + 2) cap <<= 1;
    t.index_.assign(cap, 0);
    t.mask_ = cap - 1;
    for (uint32_t r = 0; r < n; ++r) {
      size_t h = word_hash(t.word(r)) & t.mask_;
      while (t.index_[h]) h = (h + 1) & t.mask_;
      t.index_[h] = r + 1;
    }
    return t;
  }();
  return table;
}

std::string_view VectorTable::word(long row) const {
  return {blob_ + offsets_[row], offsets_[row + 1] - offsets_[row]};
}

long VectorTable::find(std::string_view w) const {
  if (index_.empty()) return -1;
  for (size_t h = word_hash(w) & mask_;; h = (h + 1) & mask_) {
    uint32_t r = index_[h];
    if (r == 0) return -1;
    if (word(r - 1) == w) return r - 1;
  }
}

long VectorTable::find_word(std::u32string_view w) const {
  if (w.empty()) return -1;
  // ASCII words (most of them) are lowered in place, without a copy.
  char buf[64];
  if (w.size() <= sizeof buf && std::all_of(w.begin(), w.end(), [](char32_t c) { return c < 0x80; })) {
    for (size_t i = 0; i < w.size(); ++i) {
      char32_t c = w[i];
      buf[i] = static_cast<char>((c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c);
    }
    return find({buf, w.size()});
  }
  return find(to_utf8(to_lower(w)));
}

void VectorTable::vector(long row, float* out) const {
  const signed char* r = rows_ + size_t(row) * dim_;
  float s = scale_[row];
  for (size_t i = 0; i < dim_; ++i) out[i] = r[i] * s;
}

bool unit_vector(std::u32string_view word, Vector& out) {
  const VectorTable& t = vector_table();
  long row = t.find_word(word);
  if (row < 0) return false;
  t.vector(row, out.data());
  double n2 = 0;
  for (float x : out) n2 += double(x) * x;
  // A zero vector would divide by zero here.
  if (n2 > 0) {
    float inv = static_cast<float>(1.0 / std::sqrt(n2));
    for (float& x : out) x *= inv;
  }
  return true;
}

}  // namespace tw::lang
