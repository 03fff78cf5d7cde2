// A literal search over many phrases at once: a trie walked from every word
// start, so the cost of a search does not grow with the number of phrases a
// file has taught (no pattern that grows with the file).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tw::pdf {

class LiteralSearch {
 public:
  // `caseless`: phrases and text are compared by simple lower case, one
  // code point for one, so offsets hold.
  explicit LiteralSearch(bool caseless) : caseless_(caseless), nodes_(1) {}

  // Adds a phrase under an id; a phrase added again keeps its first id.
  void add(std::u32string_view phrase, size_t id);
  bool empty() const { return nodes_.size() == 1; }

  struct Hit {
    size_t start = 0, end = 0, id = 0;
  };
  // Whole-word occurrences (no letter, digit or underscore on either side),
  // the longest at each place, left to right, never overlapping.
  std::vector<Hit> find(std::u32string_view text) const;

 private:
  char32_t key(char32_t c) const;
  struct Node {
    std::map<char32_t, size_t> next;
    long long id = -1;
  };
  bool caseless_;
  std::vector<Node> nodes_;
};

}  // namespace tw::pdf
