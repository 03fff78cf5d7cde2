// Small helpers shared by the table tests.
#pragma once

#include <cstddef>
#include <set>
#include <string>

#include "core/tables/table.h"
#include "core/text.h"

namespace tw::test {

// Case folding works on code points, so the text is decoded to UTF-32 first and encoded back to
// UTF-8 afterwards.
inline std::string fold(const std::string& s) { return to_utf8(casefold(from_utf8(s))); }

// Copying into a set collapses repeats, so a result below words.size() means the list holds
// duplicates.
inline std::size_t distinct(const WordList& words) { return std::set<std::string>(words.begin(), words.end()).size(); }

inline bool contains(const WordList& words, const std::string& w) {
  for (const std::string& x : words)
    if (x == w) return true;
  return false;
}

inline std::size_t total(const NamedLists& lists) {
  std::size_t n = 0;
  for (const auto& [k, v] : lists) n += v.size();
  return n;
}

// An n beyond the list is cut to its size, so the end iterator stays in range: n = 5 on two words
// gives both.
inline WordList first(const WordList& words, std::size_t n) {
  return WordList(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(std::min(n, words.size())));
}

}  // namespace tw::test
