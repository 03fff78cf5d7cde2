// Reads the embedded word-vector table (made at build time by
// tools/gen_vectors.py) and answers the vocabulary and name-direction tests.
#include "detect/vectors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "core/text.h"

extern "C" const char tw_vectors_data[];
extern "C" const char tw_vectors_end[];

namespace tw::lang {

const VectorTable& vector_table() {
  static const VectorTable table = [] {
    VectorTable t;
    const char* p = tw_vectors_data;
    size_t size = static_cast<size_t>(tw_vectors_end - tw_vectors_data);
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
    t.offsets_ = reinterpret_cast<const uint32_t*>(p + off);
    off += 4ull * (n + 1);
    t.sorted_ = reinterpret_cast<const uint32_t*>(p + off);
    off += 4ull * n;
    t.blob_ = p + off;
    if (off + t.offsets_[n] != size) throw std::runtime_error("word-vector table is damaged");
    return t;
  }();
  return table;
}

std::string_view VectorTable::word(long row) const {
  return {blob_ + offsets_[row], offsets_[row + 1] - offsets_[row]};
}

long VectorTable::find(std::string_view w) const {
  size_t lo = 0, hi = n_;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    uint32_t r = sorted_[mid];
    int c = word(r).compare(w);
    if (c == 0) return r;
    if (c < 0) lo = mid + 1;
    else hi = mid;
  }
  return -1;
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
  if (n2 > 0) {
    float inv = static_cast<float>(1.0 / std::sqrt(n2));
    for (float& x : out) x *= inv;
  }
  return true;
}

}  // namespace tw::lang
