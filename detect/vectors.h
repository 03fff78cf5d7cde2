// The word-vector table of the language layer: 100-dimension GloVe vectors of
// lower-case English words, embedded in the program as int8 rows with a scale
// per row, most frequent words first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tw::lang {

inline constexpr size_t VECTOR_DIM = 100;
using Vector = std::array<float, VECTOR_DIM>;

// The table, mapped from the program image on first use (no copy).
class VectorTable {
 public:
  size_t size() const { return n_; }
  // Row of an exact (already lower-cased) UTF-8 word, or -1.
  long find(std::string_view utf8) const;
  // Row of the word's lower-case form, or -1.
  long find_word(std::u32string_view word) const;
  // The row's vector as 32-bit floats.
  void vector(long row, float* out) const;
  // Frequency rank of a row (rows are ordered most frequent first).
  std::string_view word(long row) const;

 private:
  friend const VectorTable& vector_table();
  size_t n_ = 0;
  size_t dim_ = 0;
  const float* scale_ = nullptr;
  const signed char* rows_ = nullptr;
  const uint32_t* offsets_ = nullptr;
  const char* blob_ = nullptr;
  // Open-addressing index of the words by hash (row + 1, 0 empty), built on
  // first use: one or two probes where a binary search takes about twenty.
  std::vector<uint32_t> index_;
  size_t mask_ = 0;
};

const VectorTable& vector_table();

// The lower-cased word's vector scaled to unit length (a zero vector stays
// zero); false when the word has no vector.
bool unit_vector(std::u32string_view word, Vector& out);

}  // namespace tw::lang
