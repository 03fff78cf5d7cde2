// Ratcliff/Obershelp matching of two texts.
#include "core/similarity.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

namespace tw {

namespace {

struct Block {
  size_t a, b, size;
};

// The longest common block of a[a0, a1) and b[b0, b1); earliest in a, then in b.
Block longest_block(std::u32string_view a, size_t a0, size_t a1, std::u32string_view b, size_t b0, size_t b1) {
  Block best{a0, b0, 0};
  // run[j] is the length of the common block ending at a[i - 1] and b[j - 1].
  std::vector<size_t> run(b1 - b0 + 1, 0), next(b1 - b0 + 1, 0);
  for (size_t i = a0; i < a1; ++i) {
    for (size_t j = b0; j < b1; ++j) {
      const size_t k = a[i] == b[j] ? run[j - b0] + 1 : 0;
      next[j - b0 + 1] = k;
      // A strictly longer block only: the first found is earliest in a, then in b.
      if (k > best.size) best = {i + 1 - k, j + 1 - k, k};
    }
    std::swap(run, next);
  }
  return best;
}

size_t matching_chars(std::u32string_view a, std::u32string_view b) {
  size_t total = 0;
  // Pieces still to match, as (a0, a1, b0, b1); a stack keeps deep texts off the call stack.
  std::vector<std::array<size_t, 4>> todo{{0, a.size(), 0, b.size()}};
  while (!todo.empty()) {
    const auto [a0, a1, b0, b1] = todo.back();
    todo.pop_back();
    if (a0 >= a1 || b0 >= b1) continue;
    const Block k = longest_block(a, a0, a1, b, b0, b1);
    if (k.size == 0) continue;
    total += k.size;
    todo.push_back({a0, k.a, b0, k.b});
    todo.push_back({k.a + k.size, a1, k.b + k.size, b1});
  }
  return total;
}

}  // namespace

double similarity_ratio(std::u32string_view a, std::u32string_view b) {
  if (a.empty() && b.empty()) return 1.0;
  return 2.0 * static_cast<double>(matching_chars(a, b)) / static_cast<double>(a.size() + b.size());
}

double similarity_bound(std::u32string_view a, std::u32string_view b) {
  if (a.empty() && b.empty()) return 1.0;
  std::unordered_map<char32_t, long> count;
  for (char32_t c : b) ++count[c];
  size_t shared = 0;
  for (char32_t c : a)
    if (--count[c] >= 0) ++shared;
  return 2.0 * static_cast<double>(shared) / static_cast<double>(a.size() + b.size());
}

}  // namespace tw
